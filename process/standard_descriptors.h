// Keeping standard input, output and error occupied.
#pragma once

namespace decmach {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the process opens later takes its place (a trace file must not
// become standard output). The stand-in is opened the other way round (for
// writing on 0, for reading on 1 and 2): reads and writes fail on it as they
// did on the closed descriptor, so a closed output is still lost output.
// Call it first thing in main.
void occupyStandardDescriptors();

}  // namespace decmach
