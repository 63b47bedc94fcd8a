# KVEX_VENDOR_ONVIFSDK names an existing ONVIF client library (the vendor's
# libOnvifSDK.so or OnvifSDK.dll): the target OnvifSDK stands for it instead
# of the stand-in, which is not built. On Linux the adapter links against it
# (its SONAME must be libOnvifSDK.so); on Windows the adapter links, as
# always, against the import library made from onvif-sdk/OnvifSDK.def, and
# the DLL named here is only placed beside the example program.
if(NOT EXISTS "${KVEX_VENDOR_ONVIFSDK}")
  message(FATAL_ERROR "KVEX_VENDOR_ONVIFSDK: no file ${KVEX_VENDOR_ONVIFSDK}")
endif()
add_library(OnvifSDK SHARED IMPORTED GLOBAL)
set_target_properties(OnvifSDK PROPERTIES IMPORTED_LOCATION "${KVEX_VENDOR_ONVIFSDK}")
if(WIN32)
  set_target_properties(OnvifSDK PROPERTIES IMPORTED_IMPLIB "${KVEX_VENDOR_ONVIFSDK}")
endif()
message(STATUS "OnvifSDK: ${KVEX_VENDOR_ONVIFSDK} (the stand-in is not built)")
