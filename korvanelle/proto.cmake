# The one schema file; both programs link the code generated from it.
find_package(Protobuf REQUIRED)

set(ZR_PROTO_OUT ${CMAKE_BINARY_DIR}/korvanelle-gen)
file(MAKE_DIRECTORY ${ZR_PROTO_OUT})
add_library(zr_proto STATIC ${CMAKE_SOURCE_DIR}/korvanelle/v1/korvanelle.proto)
protobuf_generate(TARGET zr_proto LANGUAGE cpp
  IMPORT_DIRS ${CMAKE_SOURCE_DIR}
  PROTOC_OUT_DIR ${ZR_PROTO_OUT})
target_include_directories(zr_proto PUBLIC ${ZR_PROTO_OUT})
target_link_libraries(zr_proto PUBLIC protobuf::libprotobuf)
# Generated code trips -Wextra in ways we do not own.
target_compile_options(zr_proto PRIVATE -Wno-unused-parameter)
