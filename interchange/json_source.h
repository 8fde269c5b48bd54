// JsonSource: the characters of a JSON document as the import's parser reads them.
//
// The parser keeps every character it reads from the end of one value to the start of the
// next for its error messages, so a run of whitespace there would cost its length in memory,
// and up to three times that while the parser's buffer grows. The source reads the stream
// through a buffer of its own and hands on only the first character of each run of
// whitespace outside strings, which the parser reads as the whole run. It counts what it
// held back, so that a position the parser reports names the same character of the stream.
//
// Owned by the import for one parse. Invariants:
//  1. It holds kBufferBytes of the stream at most, whatever the stream holds.
//  2. Inside a string every character is handed on: whitespace there is part of the value.
//  3. streamPosition is exact for the last character handed on, the one before it and the
//     end of the stream: the parser reads at most one character ahead of where it stops.
#pragma once

#include <cstddef>
#include <istream>
#include <iterator>
#include <vector>

namespace kvo {

class JsonSource {
  public:
    static constexpr size_t kBufferBytes = 64 * 1024;

    // The characters of the source, for a parser that takes a pair of input iterators; the
    // end iterator is a default-made one.
    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = char;

        Iterator() = default;
        explicit Iterator(JsonSource* source) : source_(source) {}
        char operator*() const { return source_->buffer_[source_->at_]; }
        Iterator& operator++() {
            source_->handOn();
            return *this;
        }
        bool operator==(const Iterator& other) const { return ended() == other.ended(); }

      private:
        bool ended() const { return !source_ || !source_->available(); }
        JsonSource* source_ = nullptr;
    };

    explicit JsonSource(std::istream& stream) : stream_(stream), buffer_(kBufferBytes) {}
    JsonSource(const JsonSource&) = delete;
    JsonSource& operator=(const JsonSource&) = delete;

    Iterator begin() { return Iterator(this); }
    static Iterator end() { return {}; }

    // The 1-based position in the stream of the character the parser counts as its
    // `handed`th (one past the last for the end of the stream).
    size_t streamPosition(size_t handed) const;

  private:
    // Whether a character is waiting in the buffer, refilling it when it is used up.
    bool available() { return at_ < filled_ || refill(); }
    bool refill();
    // Passes the waiting character on, and after whitespace outside a string skips the rest
    // of its run.
    void handOn();
    void skipWhitespace();

    std::istream& stream_;
    std::vector<char> buffer_;
    size_t at_ = 0;      // the waiting character
    size_t filled_ = 0;  // the end of what the buffer holds
    bool inString_ = false;
    bool escaped_ = false;  // the last character in a string was a backslash
    size_t handed_ = 0;     // characters handed on
    size_t skipped_ = 0;    // characters held back
    // What was held back before the last character handed on, and before the one before it.
    size_t skippedBeforeLast_ = 0;
    size_t skippedBeforePrevious_ = 0;
};

}  // namespace kvo
