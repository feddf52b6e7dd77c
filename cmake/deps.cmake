# Third-party dependencies: Debian packages, and secp256k1-zkp compiled from
# the registry package sources that scripts/setup unpacks into build/_deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(RE2 IMPORTED_TARGET re2)
if(KORVO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# What scripts/setup fetches lives in one folder, whatever the build folder is.
set(KORVO_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/_deps" CACHE PATH "Sources and fonts fetched by scripts/setup")
set(KORVO_ZKP_VERSION 1.0.2)
set(KORVO_ZKP_ROOT "${KORVO_DEPS_DIR}/secp256k1-zkp-${KORVO_ZKP_VERSION}/package/src/secp256k1-zkp"
    CACHE PATH "secp256k1-zkp source tree (unpacked by scripts/setup)")
if(NOT EXISTS "${KORVO_ZKP_ROOT}/src/secp256k1.c")
  message(FATAL_ERROR "secp256k1-zkp sources not found at ${KORVO_ZKP_ROOT}; run scripts/setup")
endif()
# The library is compiled from a copy of the registry sources with our
# patches applied (cmake/patches, each explained in docs/decisions.md). The
# copy is made again whenever the sources or a patch change.
find_program(KORVO_PATCH_PROGRAM patch REQUIRED)
file(GLOB KORVO_ZKP_PATCHES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/patches/secp256k1-zkp-*.patch")
list(SORT KORVO_ZKP_PATCHES)
set(_zkp_stamp_text "${KORVO_ZKP_ROOT}")
foreach(_p ${KORVO_ZKP_PATCHES})
  file(SHA256 "${_p}" _h)
  string(APPEND _zkp_stamp_text ";${_p}=${_h}")
endforeach()
set(_zkp_copy "${CMAKE_BINARY_DIR}/_deps/secp256k1-zkp-patched")
set(_zkp_stamp "${_zkp_copy}.stamp")
set(_zkp_old "")
if(EXISTS "${_zkp_stamp}")
  file(READ "${_zkp_stamp}" _zkp_old)
endif()
if(NOT _zkp_old STREQUAL _zkp_stamp_text OR NOT EXISTS "${_zkp_copy}/src/secp256k1.c")
  file(REMOVE_RECURSE "${_zkp_copy}")
  file(COPY "${KORVO_ZKP_ROOT}/" DESTINATION "${_zkp_copy}")
  foreach(_p ${KORVO_ZKP_PATCHES})
    execute_process(COMMAND "${KORVO_PATCH_PROGRAM}" -p1 --forward --batch -i "${_p}"
                    WORKING_DIRECTORY "${_zkp_copy}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "patch ${_p} does not apply to ${KORVO_ZKP_ROOT}:\n${_out}")
    endif()
  endforeach()
  file(WRITE "${_zkp_stamp}" "${_zkp_stamp_text}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVO_ZKP_PATCHES})
add_library(secp256k1zkp STATIC "${_zkp_copy}/src/secp256k1.c")
target_include_directories(secp256k1zkp SYSTEM PUBLIC "${_zkp_copy}/include"
                                              PRIVATE "${_zkp_copy}" "${_zkp_copy}/src")
target_compile_definitions(secp256k1zkp PRIVATE
  USE_NUM_NONE=1 USE_FIELD_INV_BUILTIN=1 USE_SCALAR_INV_BUILTIN=1
  HAVE___INT128=1 USE_FIELD_5X52=1 USE_SCALAR_4X64=1 USE_ENDOMORPHISM=1
  ECMULT_WINDOW_SIZE=15 ECMULT_GEN_PREC_BITS=4
  ENABLE_MODULE_GENERATOR=1 ENABLE_MODULE_COMMITMENT=1 ENABLE_MODULE_RANGEPROOF=1
  ENABLE_MODULE_BULLETPROOF=1 ENABLE_MODULE_AGGSIG=1 ENABLE_MODULE_ECDH=1
  ENABLE_MODULE_RECOVERY=1)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  target_compile_definitions(secp256k1zkp PRIVATE USE_ASM_X86_64=1)
endif()
target_compile_options(secp256k1zkp PRIVATE -w -O3)
set_target_properties(secp256k1zkp PROPERTIES C_STANDARD 99)

# BIP39 English word list, embedded from python3-mnemonic's copy after a
# check of its digest.
set(KORVO_BIP39_WORDLIST "/usr/lib/python3/dist-packages/mnemonic/wordlist/english.txt"
    CACHE FILEPATH "BIP39 English word list")
set(KORVO_BIP39_SHA256 "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda")

# The word list is embedded from the system's copy after its digest is
# checked, so it is neither typed in nor copied by hand. The core's key chain
# and the application's log redaction include the same generated list.
file(SHA256 "${KORVO_BIP39_WORDLIST}" _wl_sha)
if(NOT _wl_sha STREQUAL KORVO_BIP39_SHA256)
  message(FATAL_ERROR "BIP39 word list ${KORVO_BIP39_WORDLIST} has digest ${_wl_sha}, expected ${KORVO_BIP39_SHA256}")
endif()
file(STRINGS "${KORVO_BIP39_WORDLIST}" _words)
list(LENGTH _words _nwords)
if(NOT _nwords EQUAL 2048)
  message(FATAL_ERROR "BIP39 word list has ${_nwords} words")
endif()
list(JOIN _words "\",\"" _joined)
set(KORVO_BIP39_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated/bip39")
set(_gen "${KORVO_BIP39_INCLUDE_DIR}/bip39_english.inc")
file(WRITE "${_gen}.tmp" "\"${_joined}\"\n")
file(COPY_FILE "${_gen}.tmp" "${_gen}" ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KORVO_BIP39_WORDLIST}")
