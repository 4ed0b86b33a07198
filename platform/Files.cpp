// The parts of the file operations that make no system call of their own, for every system.
#include "platform/Files.h"
#include "platform/Outcomes.h"

#include <cerrno>
#include <cstring>

namespace plat {

FsResult ResultOf(int error) {
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return FsResult::Exists;
    case ENOENT:
        return FsResult::NotFound;
    case EXDEV:
        return FsResult::NoSuchMove;
    default:
        return FsResult::Failed;
    }
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* error) {
    FileWriter out(path);
    if (out.Valid() && out.Write(data.data(), data.size()) &&
        out.Commit(true, true) == FsResult::Ok)
        return true;
    if (error)
        *error = ErrorText(out.LastError() ? out.LastError() : EIO);
    return false;
}

bool FileWriter::Write(const void* data, std::size_t size) {
    // A writer whose file could not be made keeps the reason it could not.
    if (!Valid()) {
        if (m_error == 0)
            m_error = EBADF;
        return false;
    }
    return WriteAll(static_cast<const char*>(data), size);
}

} // namespace plat
