// SPDX-License-Identifier: MIT
// The fuzz target's decode path (fuzz/decodepath.h) on files, without libFuzzer: for the tests of
// the ordinary build and for looking at a finding. Prints what each file gives; a broken rule or a
// memory fault ends the process as in the fuzzer.
//   rakune-fuzz-replay FILE...

#include "fuzz/decodepath.h"

#include <QFile>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    if (!SetUpDecodePath())
        return 1;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        QFile file(QFile::decodeName(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(file.errorString()));
            status = 1;
            continue;
        }
        const QString outcome = RunDecodePath(file.readAll());
        std::printf("%s: %s\n", argv[i], qPrintable(outcome));
        std::fflush(stdout);
    }
    return status;
}
