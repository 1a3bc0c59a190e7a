# The version is written in the project's CMakeLists.txt; the page's package and
# its lock file carry the same number, or this fails naming the place that differs.
# Run as: cmake -DVERSION=x.y.z -DFRONT=<the page's folder> -P page_package_version.cmake
set(mismatches "")
function(expect_version where json)
  string(JSON found ERROR_VARIABLE error GET "${json}" version)
  if(error)
    set(mismatches "${mismatches}\n  ${where}: no version (${error})" PARENT_SCOPE)
  elseif(NOT found STREQUAL VERSION)
    set(mismatches "${mismatches}\n  ${where}: version ${found}" PARENT_SCOPE)
  endif()
endfunction()
file(READ "${FRONT}/package.json" package)
file(READ "${FRONT}/package-lock.json" lock)
expect_version("package.json" "${package}")
expect_version("package-lock.json" "${lock}")
# The lock file's entry of the page's own package, under the empty name.
string(JSON own ERROR_VARIABLE error GET "${lock}" packages "")
expect_version("package-lock.json, its own package's entry" "${own}")
if(mismatches)
  message(FATAL_ERROR "the page's package does not carry the project's version ${VERSION}:${mismatches}")
endif()
