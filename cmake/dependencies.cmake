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
