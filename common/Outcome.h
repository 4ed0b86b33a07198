// What an operation of the core gives back instead of talking to the user: done, refused or
// failed, with the messages the presenter shows. Never ignored: the types are [[nodiscard]].
#pragma once

#include "common/Messages.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// One message for the user: a string-table entry or a format with its inserts, built when shown;
// or a text already built. `caption` is empty for the program's own name.
struct CMessage {
    unsigned id = 0;
    std::string format;
    std::vector<MessageInsert> inserts;
    std::string caption;

    CMessage() = default;
    CMessage(unsigned messageId, std::vector<MessageInsert> values)
        : id(messageId), inserts(std::move(values)) {}
    CMessage(std::string formatText, std::vector<MessageInsert> values)
        : format(std::move(formatText)), inserts(std::move(values)) {}
    // A text built already (its '%' are its own, not inserts).
    static CMessage Text(std::string text, std::string caption = {});

    std::string Built() const;
    bool Empty() const { return id == 0 && format.empty(); }
};

class [[nodiscard]] COutcome {
public:
    enum class Kind : std::uint8_t {
        Done,    // carried out; `messages` holds what the user should still know
        Refused, // nothing was changed: a check said no
        Failed,  // a step failed; `error` holds the system's reason where there is one
        Stopped, // the user asked to stop; what was done is undone
    };

    COutcome() = default;
    static COutcome Done() { return {}; }
    static COutcome Refused(CMessage message) { return {Kind::Refused, std::move(message), {}}; }
    static COutcome Failed(CMessage message, std::error_code error = {}) {
        return {Kind::Failed, std::move(message), error};
    }
    static COutcome Stopped(CMessage message) { return {Kind::Stopped, std::move(message), {}}; }

    Kind GetKind() const { return m_kind; }
    bool Succeeded() const { return m_kind == Kind::Done; }
    const std::vector<CMessage>& Messages() const { return m_messages; }
    std::error_code Error() const { return m_error; }
    // A note for the user that does not change the kind (files an uninstall left as they were).
    void AddMessage(CMessage message) { m_messages.push_back(std::move(message)); }

private:
    COutcome(Kind kind, CMessage message, std::error_code error)
        : m_kind(kind), m_messages{std::move(message)}, m_error(error) {}

    Kind m_kind = Kind::Done;
    std::vector<CMessage> m_messages;
    std::error_code m_error;
};

// A system error number (errno) as an error code; none for 0.
inline std::error_code ErrorCode(int error) {
    return error ? std::error_code(error, std::generic_category()) : std::error_code();
}

// A value, or the outcome that says why there is none.
template <typename T> class [[nodiscard]] CResult {
public:
    CResult(T value) : m_value(std::move(value)) {}
    CResult(COutcome failure) : m_failure(std::move(failure)) {}

    explicit operator bool() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    COutcome TakeFailure() { return std::move(m_failure); }

private:
    std::optional<T> m_value;
    COutcome m_failure;
};
