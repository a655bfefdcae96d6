/*
 * Passes the command line to startApplication and exits with its result.
 */
#include "window/start.h"

int main(int argc, char* argv[]) {
    return kelvane::startApplication(argc, argv);
}
