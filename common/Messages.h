// User messages: the string table and FormatMessage-style inserts ("%1!s!", "%2!lu!", "%1").
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

enum MessageId : unsigned {
    IDS_ALREADY_INSTALLED = 102,
    IDS_EXCLUSIVE_CONFLICT = 103,
    IDS_INSTALL_FILE_FAILED = 104,
    IDS_READ_FAILED = 105,
    IDS_CREATE_DIR_FAILED = 106,
    IDS_BAD_ARCHIVE = 107,
    IDS_NO_DISK_SPACE = 108,
    IDS_VERSION_TOO_OLD = 109,
};

using MessageInsert = std::variant<std::string, std::uint64_t>;

// The text of a string-table entry; throws std::invalid_argument for a number without one.
std::string LoadMessage(unsigned id);

// Fills the numbered inserts of a format text. "%n!fmt!" takes a printf conversion; a bare "%n"
// is a text insert; "%%" gives '%'. Inserts may appear in any order and more than once.
std::string BuildMessage(const std::string& format, const std::vector<MessageInsert>& inserts);
std::string BuildMessage(unsigned id, const std::vector<MessageInsert>& inserts = {});

// The application's name as shown in captions and the version text.
inline constexpr const char* kProductName = "Varlock Tessel";
inline constexpr const char* kVersionText = "Varlock Tessel 2.1.0000";
