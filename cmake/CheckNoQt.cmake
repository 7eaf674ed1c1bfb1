# Fails the build when a file outside the views and the application includes a Qt header:
# the engines, sessions and models stay plain C++ (benchmarks of views may use
# Qt). Run as `cmake -DROOT=<source dir> -P`.
file(GLOB_RECURSE candidates RELATIVE "${ROOT}"
  "${ROOT}/Orvel*/*.h" "${ROOT}/Orvel*/*.cpp")
set(offenders)
foreach(path IN LISTS candidates)
  if(path MATCHES "^OrvelApp/" OR path MATCHES "^OrvelUI/Views/")
    continue()
  endif()
  file(STRINGS "${ROOT}/${path}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Z][A-Za-z]*|Qt[A-Za-z]*)[>/\"]")
  if(hits)
    list(APPEND offenders "${path}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "Qt headers are for OrvelUI/Views and OrvelApp only; these files include one:\n  ${listing}")
endif()
