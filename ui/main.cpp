/*
 * Passes the arguments to RunQuillet and returns its result as exit status.
 */
#include "ui/startup.h"

int main(int argc, char** argv) {
    return RunQuillet(argc, argv);
}
