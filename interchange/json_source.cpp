/*
 * Hands the parser one character at a time from a fixed buffer, follows strings and escapes so
 * that only whitespace between tokens is collapsed, and keeps the counts that turn a parser
 * position back into a stream position.
 */
#include "interchange/json_source.h"

#include <streambuf>

namespace kvo {

namespace {

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool JsonSource::refill() {
    std::streambuf* buffer = stream_.rdbuf();
    std::streamsize got =
        buffer ? buffer->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size())) : 0;
    at_ = 0;
    filled_ = got > 0 ? static_cast<size_t>(got) : 0;
    return filled_ > 0;
}

void JsonSource::handOn() {
    char c = buffer_[at_++];
    ++handed_;
    skippedBeforePrevious_ = skippedBeforeLast_;
    skippedBeforeLast_ = skipped_;
    if (inString_) {
        if (escaped_)
            escaped_ = false;
        else if (c == '\\')
            escaped_ = true;
        else if (c == '"')
            inString_ = false;
    } else if (c == '"') {
        inString_ = true;
    } else if (isWhitespace(c)) {
        skipWhitespace();
    }
}

void JsonSource::skipWhitespace() {
    while (available()) {
        size_t from = at_;
        while (at_ < filled_ && isWhitespace(buffer_[at_]))
            ++at_;
        skipped_ += at_ - from;
        if (at_ < filled_) return;
    }
}

size_t JsonSource::streamPosition(size_t handed) const {
    // For `{`, four spaces and `}`, three characters are handed on and three held back: position 3
    // gives 6, position 2 gives 2, and 4, the end, gives 7.
    if (handed > handed_) return handed + skipped_;
    return handed + (handed == handed_ ? skippedBeforeLast_ : skippedBeforePrevious_);
}

}  // namespace kvo
