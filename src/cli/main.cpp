#include "cli/cli.h"

int main(int argc, char** argv) { return korvel::cli::main(argc, argv); }
