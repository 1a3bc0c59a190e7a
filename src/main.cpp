#include "src/lib.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    hol_vane_lib::run_app();
}
