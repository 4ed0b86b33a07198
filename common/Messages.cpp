/*
 * Turns a message number or a ready template, plus a list of inserts, into the finished text. The
 * overload taking a number fetches its template from LoadMessage and hands it to the overload
 * taking text, which copies plain characters and passes each numbered insert to FormatInsert.
 * Inserts are numbered from 1, so a template may use them in any order or repeatedly. An unknown
 * message number or an insert the caller did not supply throws std::invalid_argument.
 */
#include "common/Messages.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

// The insert numbers and conversions here are a contract with the callers: %2 takes the second
// element of their list, whatever its place in the sentence.
std::string LoadMessage(unsigned id) {
    switch (id) {
    case IDS_ALREADY_INSTALLED:
        return "Error: The mod %1!s! has already been installed.";
    case IDS_EXCLUSIVE_CONFLICT:
        return "Error: This mod requires exclusive use of the file %1!s!, which has already been "
               "modified by a previously installed mod.";
    case IDS_INSTALL_FILE_FAILED:
        return "Error: Could not install the file %1!s! into the destination %2!s!. Installation "
               "aborted.";
    case IDS_READ_FAILED:
        return "Could not read %1!s! for %2!s!. Operation failed.";
    case IDS_CREATE_DIR_FAILED:
        return "Could not create directory %1!s!. Installation failed.";
    case IDS_BAD_ARCHIVE:
        return "An error occurred trying to read this Varlock Mod file. The archive may be "
               "corrupt. Unable to install this mod file.";
    case IDS_NO_DISK_SPACE:
        return "Error: This mod requires a minimum of %1!lu! bytes of disk space.  You do not have "
               "enough free disk space to install this mod.";
    case IDS_VERSION_TOO_OLD:
        return "Error: This mod requires Varlock version %1!s!.  You must upgrade your version of "
               "Varlock before you can install this mod.";
    default:
        throw std::invalid_argument("no message " + std::to_string(id));
    }
}

namespace {

// Formats one insert with a printf conversion such as "s", "-10s", "lu" or "08x".
std::string FormatInsert(const std::string& conversion, const MessageInsert& insert) {
    const char type = conversion.empty() ? 's' : conversion.back();
    std::string flags = conversion.substr(0, conversion.empty() ? 0 : conversion.size() - 1);
    // Size prefixes go because the value is always passed as unsigned long long, for which "ll" is
    // added below: "lu" becomes "%llu" and "08x" becomes "%08llx".
    while (!flags.empty() && (flags.back() == 'l' || flags.back() == 'h' || flags.back() == 'I'))
        flags.pop_back();
    std::string text;
    if (type == 's') {
        text = std::holds_alternative<std::string>(insert)
                   ? std::get<std::string>(insert)
                   : std::to_string(std::get<std::uint64_t>(insert));
        std::string printfFormat = "%" + flags + "s";
        // The first call only measures, so width and precision flags are counted too; the second
        // writes into a string of that length, with one more byte for the terminator.
        int n = std::snprintf(nullptr, 0, printfFormat.c_str(), text.c_str());
        if (n < 0)
            return text;
        std::string out(static_cast<std::size_t>(n), '\0');
        std::snprintf(out.data(), out.size() + 1, printfFormat.c_str(), text.c_str());
        return out;
    }
    // Text given to a numeric conversion is read as decimal; text without leading digits gives 0.
    std::uint64_t value = std::holds_alternative<std::uint64_t>(insert)
                              ? std::get<std::uint64_t>(insert)
                              : std::strtoull(std::get<std::string>(insert).c_str(), nullptr, 10);
    std::string printfFormat = "%" + flags + "ll" + type;
    int n = std::snprintf(nullptr, 0, printfFormat.c_str(), static_cast<unsigned long long>(value));
    if (n < 0)
        return std::to_string(value);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, printfFormat.c_str(),
                  static_cast<unsigned long long>(value));
    return out;
}

} // namespace

std::string BuildMessage(const std::string& format, const std::vector<MessageInsert>& inserts) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A percent sign at the very end has nothing to escape and is kept as it is.
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const char next = format[i + 1];
        if (next < '1' || next > '9') {
            // "%%" and other escapes give the character itself.
            out += next;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        unsigned number = 0;
        // Takes at most two digits: "%123" means insert 12 followed by the text "3".
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && number < 10)
            number = number * 10 + static_cast<unsigned>(format[j++] - '0');
        std::string conversion = "s";
        if (j < format.size() && format[j] == '!') {
            std::size_t end = format.find('!', j + 1);
            // Without a closing mark the conversion stays "s" and the "!" is copied as ordinary
            // text.
            if (end != std::string::npos) {
                conversion = format.substr(j + 1, end - j - 1);
                j = end + 1;
            }
        }
        if (number == 0 || number > inserts.size())
            throw std::invalid_argument("message insert %" + std::to_string(number) + " missing");
        out += FormatInsert(conversion, inserts[number - 1]);
        // The loop's own increment then lands on j. For "%1!lu! bytes" j is 6, the space. Inserted
        // text is never scanned again, so a percent sign in a file name stays literal.
        i = j - 1;
    }
    return out;
}

std::string BuildMessage(unsigned id, const std::vector<MessageInsert>& inserts) {
    return BuildMessage(LoadMessage(id), inserts);
}
