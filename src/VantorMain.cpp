/*
 * Passes the command line to programEntry and returns its exit status.
 */
#include "ProgramEntry.h"

int main(int argc, char** argv)
{
    return Vantor::programEntry(argc, argv);
}
