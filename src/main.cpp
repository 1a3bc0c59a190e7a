#include <string_view>

#include "host/automation.h"
#include "src/lib.h"

int main(int argc, char** argv) {
    hol_vane_lib::set_args(argc, argv);
#ifdef HOLVANE_AUTOMATION_BUILD
    // Only the end-to-end test build reads an option: the one WebKitWebDriver passes.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") host::set_automation_enabled(true);
#endif
    hol_vane_lib::run_app();
}
