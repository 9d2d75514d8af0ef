# The program's identity, made from the project() version and the names set
# beside it in the top CMakeLists.txt:
# - the header identity.h (target orva_identity, which every library links);
# - the Windows resource script, whose path is ORVA_WINDOWS_RESOURCE_SCRIPT.

# The system the program is built for, as the local page shows it ("Linux",
# "Windows") and as platform pages see it ("linux", "windows").
string(TOLOWER "${CMAKE_SYSTEM_NAME}" ORVA_SYSTEM_ID)
# The probe's user agent names the product without spaces.
string(REPLACE " " "-" ORVA_USER_AGENT_PRODUCT "${ORVA_PRODUCT_NAME}")
# Windows version numbers have four parts; project() leaves the fourth unset.
set(ORVA_VERSION_TWEAK_NUMBER 0)
if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
  set(ORVA_VERSION_TWEAK_NUMBER ${PROJECT_VERSION_TWEAK})
endif()

set(orva_identity_dir ${PROJECT_BINARY_DIR}/generated/identity)
configure_file(${CMAKE_CURRENT_LIST_DIR}/identity.h.in ${orva_identity_dir}/identity.h @ONLY)
add_library(orva_identity INTERFACE)
target_include_directories(orva_identity INTERFACE ${orva_identity_dir})

set(ORVA_WINDOWS_RESOURCE_SCRIPT ${PROJECT_BINARY_DIR}/generated/windows/orva-desktop.rc)
configure_file(${PROJECT_SOURCE_DIR}/src/manifest/windows/orva-desktop.rc.in ${ORVA_WINDOWS_RESOURCE_SCRIPT}
  @ONLY)
