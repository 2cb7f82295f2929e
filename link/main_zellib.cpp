// zellib: the librarian program; everything is in link/librarian.cpp.
#include "link/librarian.h"

int main(int argc, char** argv) { return zel::lib::zellib_main(argc, argv); }
