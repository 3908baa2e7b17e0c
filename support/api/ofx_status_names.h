/* Names of the OpenFX status codes, for messages. */
#ifndef EMULSA_OFX_STATUS_NAMES_H
#define EMULSA_OFX_STATUS_NAMES_H

#include "ofx_core.h"
#include "ofx_image_effect.h"

/* The constant's name, or null for a code the standard does not name. */
static inline const char* ofxStatusName(OfxStatus status) {
  /* Each case returns a string literal, so callers never free the result; statusName in
     ofxsCore.cpp substitutes its own text when this returns null. */
  switch (status) {
    case kOfxStatOK: return "kOfxStatOK";
    case kOfxStatFailed: return "kOfxStatFailed";
    case kOfxStatErrFatal: return "kOfxStatErrFatal";
    case kOfxStatErrUnknown: return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature: return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported: return "kOfxStatErrUnsupported";
    case kOfxStatErrExists: return "kOfxStatErrExists";
    case kOfxStatErrFormat: return "kOfxStatErrFormat";
    case kOfxStatErrMemory: return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle: return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex: return "kOfxStatErrBadIndex";
    case kOfxStatErrValue: return "kOfxStatErrValue";
    case kOfxStatReplyYes: return "kOfxStatReplyYes";
    case kOfxStatReplyNo: return "kOfxStatReplyNo";
    case kOfxStatReplyDefault: return "kOfxStatReplyDefault";
    case kOfxStatGPUOutOfMemory: return "kOfxStatGPUOutOfMemory";
    case kOfxStatGPURenderFailed: return "kOfxStatGPURenderFailed";
    /* Covers both codes outside the listed constants and any vendor-specific status value. */
    default: return 0;
  }
}

#endif
