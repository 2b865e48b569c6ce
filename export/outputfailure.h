// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// The one failure of saving: the BMP writer (export/bitmapwriter.h), the output policy
// (export/outputfile.h) and the command line's other formats (cli/imageoutput.h) throw it, and
// each program catches it once, where it reports the save (the desktop's save command,
// rakune-cli's job).
//
// It carries the cause and the name of the output it is about. The cause is either the system's
// text for an errno value (the C library's words, in the encoding of its locale, which a program
// decodes by that locale: decode/systemtext.h), or a reason in the project's own words (UTF-8, a
// path in it quoted by core/quotedname.h), perhaps with the errno behind it. what() is the cause
// alone, for the caller to put after the file's name.

class OutputFailure : public std::runtime_error
{
public:
    enum class Kind {
        Overflow, // the picture would not fit the format's sizes (the BMP's signed 32-bit ones)
        Empty, // a width or height of 0: there is no picture to store
        Open, // refused before anything is written: the format's limits, the target, a missing
              // folder, no permission
        Write, // writing, syncing or naming the file failed
    };

    // The system's text for `errorNumber`.
    OutputFailure(Kind kind, int errorNumber, std::string name = {});
    // A reason in the project's own words, `errorNumber` the errno behind it (or 0).
    OutputFailure(Kind kind, const std::string& reason, int errorNumber, std::string name = {});
    // The same failure, about `name`.
    OutputFailure(const OutputFailure& failure, std::string name);

    Kind kind() const { return kind_; }
    int errorNumber() const { return errno_; }
    // Whether what() is the system's text for errorNumber(), in the C library's encoding, rather
    // than UTF-8.
    bool isSystemText() const { return systemText_; }
    // The output's name as it was given (native file-name bytes; "-" for standard output); empty
    // for a failure that is about no file yet (the writer's size checks, a bare descriptor).
    const std::string& name() const { return name_; }

private:
    Kind kind_;
    int errno_;
    bool systemText_;
    std::string name_;
};

// Whether the text of `e` is the C library's own, in the encoding of its locale: an
// OutputFailure's system text, and std::system_error's (worded with strerror). Every other text
// of the programs is UTF-8.
bool IsSystemText(const std::exception& e);

// The system's text for an errno value ("No space left on device"), safe in any thread.
std::string ErrorText(int errorNumber);
