# Unity builds: several sources of a target compiled as one translation unit,
# so the headers they share are parsed once per unit instead of once per file.
#
# CMake's own unity files include each source by its absolute path, so they
# differ in every checkout and the compiler cache cannot serve a clone at
# another path (CI builds one). ovra_relative_unity_source writes the unity
# files itself, naming each source relative to them, and compiles those in
# place of the sources. For a target that Qt's moc scans, the header beside
# each source joins the target's sources, so moc still finds the classes it
# declares; a source that declares a class for moc itself must stay a unit
# of its own (SKIP_UNITY_BUILD_INCLUSION).
#
#   ovra_relative_unity_source(<target> [BATCH <n>])
#     BATCH: sources per unit, in the order the target lists them; 0 (the
#     default) puts every source in one unit.
#
# A source stays a unit of its own when it is not C++, when it sets
# SKIP_UNITY_BUILD_INCLUSION, or when it has compile options, definitions or
# include folders of its own (which a unit could not give it alone).
function(ovra_relative_unity_source target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH 0)
  endif()
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(kept "")
  set(units "")
  set(content "")
  set(in_unit 0)
  foreach(source IN LISTS sources)
    set(own_flags FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${source}" ${property})
      if(value)
        set(own_flags TRUE)
      endif()
    endforeach()
    if(own_flags OR source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      list(APPEND kept "${source}")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    file(RELATIVE_PATH relative "${binary_dir}" "${path}")
    string(REGEX REPLACE "\\.[^.]*$" ".h" header "${path}")
    if(automoc AND EXISTS "${header}")
      list(APPEND kept "${header}")
    endif()
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_unit "${in_unit} + 1")
    if(U_BATCH GREATER 0 AND in_unit EQUAL U_BATCH)
      list(APPEND units "${content}")
      set(content "")
      set(in_unit 0)
    endif()
  endforeach()
  if(in_unit GREATER 0)
    list(APPEND units "${content}")
  endif()
  list(LENGTH units count)
  set(index 0)
  foreach(unit IN LISTS units)
    if(count EQUAL 1)
      set(unity_file "${binary_dir}/${target}_unity.cpp")
    else()
      set(unity_file "${binary_dir}/${target}_unity_${index}.cpp")
    endif()
    file(CONFIGURE OUTPUT "${unity_file}"
      CONTENT "/* Sources of ${target} as one translation unit (cmake/Unity.cmake). */\n${unit}" @ONLY)
    list(APPEND kept "${unity_file}")
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF SOURCES "${kept}")
endfunction()

# The presets compile the library's and the viewer's sources in units of
# several files: CI builds the library four times, and the headers that a
# target's sources share take most of each file's compile time. A build
# configured without a preset keeps one unit per file, so a source that does
# not compile on its own still shows there (CI's fuzz build is one).
#
# A unit's sources share one anonymous namespace and every using-directive
# at namespace scope, so two sources of a target must not keep the same
# private name (a constant, a helper, a type): where a batch boundary falls
# is an accident of the file list, and a new file moves it. A source keeps
# its private names in the narrowest scope that serves (the function, the
# class), qualifies another namespace's names rather than opening it at
# namespace scope, and takes a value that two sources share from one
# header. The oneunit preset (OVRA_UNITY_BATCH 0) compiles each target as
# one unit, so every pair that any batch could form meets there; CI builds
# it (scripts/ci-extra.sh).
option(OVRA_UNITY_SOURCES "Compile the library's and the viewer's sources in units of several files" OFF)
set(OVRA_UNITY_BATCH 8 CACHE STRING "Files per unit where OVRA_UNITY_SOURCES is on (0: the whole target as one unit)")

function(ovra_unity_sources target)
  if(NOT OVRA_UNITY_SOURCES)
    return()
  endif()
  ovra_relative_unity_source(${target} BATCH ${OVRA_UNITY_BATCH})
  # ovra_unity_parts builds every target compiled this way and nothing else.
  if(NOT TARGET ovra_unity_parts)
    add_custom_target(ovra_unity_parts)
  endif()
  add_dependencies(ovra_unity_parts ${target})
  # Every source is an included file of a unit, so gcc would warn about
  # each class that holds a type of an anonymous namespace.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endfunction()
