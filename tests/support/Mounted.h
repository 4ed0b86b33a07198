// A folder with a file system of its own mounted on it for the object's life (POSIX, as root).
#pragma once

#include "support/TestSupport.h"

#include <string>
#include <sys/mount.h>

namespace vt_test {

class Mounted {
public:
    Mounted(const std::string& where, const char* type, const std::string& source = "none",
            unsigned long flags = 0)
        : m_where(where) {
        MakeDirs(where);
        m_mounted = ::mount(source.c_str(), where.c_str(), type, flags, nullptr) == 0;
    }
    ~Mounted() {
        if (m_mounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    bool Done() const { return m_mounted; }

private:
    std::string m_where;
    bool m_mounted = false;
};

} // namespace vt_test
