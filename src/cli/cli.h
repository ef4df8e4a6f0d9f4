// The program's entry: reads the command and hands it to the part that owns it.
#pragma once

namespace korvel::cli {

int main(int argc, char** argv);

}  // namespace korvel::cli
