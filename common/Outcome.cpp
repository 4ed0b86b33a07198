/*
 * Turns a message into its text; one with neither id nor inserts is returned unformatted, so its
 * '%' stays.
 */
#include "common/Outcome.h"

CMessage CMessage::Text(std::string text, std::string caption) {
    CMessage message;
    message.format = std::move(text);
    message.caption = std::move(caption);
    return message;
}

std::string CMessage::Built() const {
    if (id != 0)
        return BuildMessage(id, inserts);
    return inserts.empty() ? format : BuildMessage(format, inserts);
}
