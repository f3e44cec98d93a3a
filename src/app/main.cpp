/*
 * Hands the process's arguments to runApp and returns its exit code.
 */
#include "app/cli.h"

int main(int argc, char** argv) {
  return wirelet::app::runApp(argc, argv);
}
