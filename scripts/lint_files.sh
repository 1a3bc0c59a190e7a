# Sourced by scripts/lint and scripts/format: which files are the project's own,
# and which versions of the tools hold them (one version, so that every machine
# formats alike).
CLANG_FORMAT=clang-format-16
CLANG_TIDY=clang-tidy-16
RUN_CLANG_TIDY=run-clang-tidy-16
# The shell's C++ sources and headers, NUL-separated (the generated page source
# lives in the build directory and is not among them).
cpp_sources() {
  git ls-files -z -- 'base/*.h' 'base/*.cpp' 'platform/*.h' 'platform/*.cpp' 'host/*.h' 'host/*.cpp' \
    'config/*.h' 'config/*.cpp' 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.h' 'bench/*.cpp'
}
