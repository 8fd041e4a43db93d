#include <iostream>

#include "macos/args.h"

int main(int argc, char** argv) {
  norvane::macos::Args args;
  if (auto status = norvane::macos::parse_args(argc, argv, args)) return *status;
  std::cerr << "norvane-macos: the service is not available in this build yet\n";
  return 1;
}
