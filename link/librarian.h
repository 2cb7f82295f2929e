// zellib, the librarian: makes and maintains the ZLF libraries that the
// linker searches. Every library it writes carries the symbol index
// (OFL_SYMT) built from its members, and is replaced atomically.
#pragma once

namespace zel::lib {

// The whole program: returns the exit status (0 done, 1 failed).
int zellib_main(int argc, char** argv);

}  // namespace zel::lib
