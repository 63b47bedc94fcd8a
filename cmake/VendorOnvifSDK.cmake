# KVEX_ONVIF_SDK names an existing ONVIF client library (the vendor's
# libOnvifSDK.so or OnvifSDK.dll): the target OnvifSDK stands for it instead
# of the stand-in, which is not built. On Linux the adapter links against it
# (its SONAME must be libOnvifSDK.so); on Windows the adapter links, as
# always, against the import library made from onvif-sdk/OnvifSDK.def, and
# the DLL named here is only placed beside the example program.
if(NOT EXISTS "${KVEX_ONVIF_SDK}")
  message(FATAL_ERROR "KVEX_ONVIF_SDK: no file ${KVEX_ONVIF_SDK}")
endif()
add_library(OnvifSDK SHARED IMPORTED GLOBAL)
set_target_properties(OnvifSDK PROPERTIES IMPORTED_LOCATION "${KVEX_ONVIF_SDK}")
if(WIN32)
  set_target_properties(OnvifSDK PROPERTIES IMPORTED_IMPLIB "${KVEX_ONVIF_SDK}")
endif()
message(STATUS "OnvifSDK: ${KVEX_ONVIF_SDK} (the stand-in is not built)")
