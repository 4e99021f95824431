// -q silences what libraries print on their own: libsndfile's MP3 decoder
// (libmpg123) writes notes such as "Note: Trying to resync..." straight to
// standard error, with no switch to turn them off.
//   QuietStandardError  while one lives (and was asked to be quiet), what
//                       is written to standard error goes nowhere
// Our own messages are printed outside of one: an error unwinds it first.
#pragma once

class QuietStandardError {
public:
    explicit QuietStandardError(bool quiet);
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;  // the real standard error, while it is replaced
};
