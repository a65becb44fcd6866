# Everything comes from the system; scripts/packages.txt names the Debian packages.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Protobuf REQUIRED)
find_package(CLI11 REQUIRED)

# Each is linked as PkgConfig::<name>.
foreach(name IN ITEMS cpp-httplib inih jsoncpp libcurl libpulse openh264 opus sndfile speexdsp vpx xcb xcb-shm)
  pkg_check_modules(${name} REQUIRED QUIET IMPORTED_TARGET ${name})
endforeach()

find_library(YUV_LIBRARY yuv REQUIRED)
add_library(yuv::yuv UNKNOWN IMPORTED)
set_target_properties(yuv::yuv PROPERTIES IMPORTED_LOCATION ${YUV_LIBRARY})

add_library(asio INTERFACE)
# The thread sanitizer does not model the fences that Asio puts around each handler, and g++ warns of every one.
if(VELTRO_SANITIZE MATCHES thread)
  target_compile_options(asio INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
endif()

if(VELTRO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  include(GoogleTest)
endif()

# SpeexDSP and OpenH264 use some of their allocations unchecked, and die where the system has no memory. Their static
# archives are linked instead, with the allocation functions renamed to those of platform/avox/codec_memory.h, and the
# library's export map keeps their symbols hidden. SpeexDSP's code was built for programs and reaches the C library's
# stderr directly, which a shared library cannot, so that reference is renamed too. Each is linked as <name>::renamed.
set(_veltro_renamed_allocations malloc=veltro_codec_malloc calloc=veltro_codec_calloc realloc=veltro_codec_realloc
                                free=veltro_codec_free _Znwm=veltro_codec_new _Znam=veltro_codec_new_array
                                _ZdlPv=veltro_codec_delete _ZdaPv=veltro_codec_delete_array
                                _ZdlPvm=veltro_codec_sized_delete _ZdaPvm=veltro_codec_sized_delete_array
                                stderr=veltro_codec_stderr)
function(_veltro_renamed_archive name)
  find_library(${name}_ARCHIVE lib${name}.a HINTS ${${name}_LIBRARY_DIRS} REQUIRED)
  set(out ${PROJECT_BINARY_DIR}/renamed/lib${name}.a)
  set(renames)
  foreach(rename IN LISTS _veltro_renamed_allocations)
    list(APPEND renames --redefine-sym ${rename})
  endforeach()
  add_custom_command(OUTPUT ${out} DEPENDS ${${name}_ARCHIVE} COMMAND ${CMAKE_COMMAND} -E make_directory renamed
                     COMMAND ${CMAKE_OBJCOPY} ${renames} ${${name}_ARCHIVE} ${out} WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
                     COMMENT "Renaming the allocation functions of lib${name}.a")
  add_custom_target(${name}_renamed DEPENDS ${out})
  add_library(${name}::renamed STATIC IMPORTED GLOBAL)
  set_target_properties(${name}::renamed PROPERTIES IMPORTED_LOCATION ${out}
                                                    INTERFACE_INCLUDE_DIRECTORIES "${${name}_INCLUDE_DIRS}"
                                                    INTERFACE_LINK_LIBRARIES "Threads::Threads;m")
  add_dependencies(${name}::renamed ${name}_renamed)
endfunction()
_veltro_renamed_archive(openh264)
_veltro_renamed_archive(speexdsp)
