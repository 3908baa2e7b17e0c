/* Parts of the OpenFX C interface that the project's API layer (support/api)
 * leaves out and this host provides: parametric parameters and their suite,
 * the callback property of custom parameters, the image plane suite (the
 * colour plane and the views of a host), and the names of the per-clip out
 * arguments of the regions-of-interest and frames-needed actions. Written
 * from the published OpenFX programming reference; plain C, as the test
 * plug-ins use it too. */
#ifndef EMULSA_OFX_API_ADDITIONS_H
#define EMULSA_OFX_API_ADDITIONS_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "api/ofx_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parametric parameters: curves the plug-in evaluates at any position. */
#define kOfxParametricParameterSuite "OfxParametricParameterSuite"
#define kOfxParamTypeParametric "OfxParamTypeParametric"
#define kOfxParamPropParametricDimension "OfxParamPropParametricDimension"
#define kOfxParamPropParametricUIColour "OfxParamPropParametricUIColour"
#define kOfxParamPropParametricInteractBackground "OfxParamPropParametricInteractBackground"
#define kOfxParamPropParametricRange "OfxParamPropParametricRange"

typedef struct OfxParametricParameterSuiteV1 {
  OfxStatus (*parametricParamGetValue)(OfxParamHandle param, int curveIndex, OfxTime time, double position,
                                       double* value);
  OfxStatus (*parametricParamGetNControlPoints)(OfxParamHandle param, int curveIndex, double time, int* count);
  OfxStatus (*parametricParamGetNthControlPoint)(OfxParamHandle param, int curveIndex, double time, int nth,
                                                 double* key, double* value);
  OfxStatus (*parametricParamSetNthControlPoint)(OfxParamHandle param, int curveIndex, double time, int nth,
                                                 double key, double value, bool addAnimationKey);
  OfxStatus (*parametricParamAddControlPoint)(OfxParamHandle param, int curveIndex, double time, double key,
                                              double value, bool addAnimationKey);
  OfxStatus (*parametricParamDeleteControlPoint)(OfxParamHandle param, int curveIndex, int nth);
  OfxStatus (*parametricParamDeleteAllControlPoints)(OfxParamHandle param, int curveIndex);
} OfxParametricParameterSuiteV1;

/* Custom parameters: the plug-in's interpolation callback. */
#define kOfxParamPropCustomInterpCallbackV1 "OfxParamPropCustomCallbackV1"

/* Image planes (version 1) and, in version 2, the views of a multi-view
 * host. The colour plane is the image clipGetImage returns. */
#define kFnOfxImageEffectPlaneSuite "uk.co.thefoundry.FnOfxImageEffectPlaneSuite"
#define kFnOfxImagePlaneColour "uk.co.thefoundry.OfxImagePlaneColour"

typedef struct FnOfxImageEffectPlaneSuiteV1 {
  OfxStatus (*clipGetImagePlane)(OfxImageClipHandle clip, OfxTime time, const char* plane, OfxRectD* region,
                                 OfxPropertySetHandle* image);
} FnOfxImageEffectPlaneSuiteV1;

typedef struct FnOfxImageEffectPlaneSuiteV2 {
  OfxStatus (*clipGetImagePlane)(OfxImageClipHandle clip, OfxTime time, int view, const char* plane,
                                 OfxRectD* region, OfxPropertySetHandle* image);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, int view, OfxRectD* bounds);
  OfxStatus (*getViewName)(OfxImageEffectHandle effect, int view, char** name);
  OfxStatus (*getViewCount)(OfxImageEffectHandle effect, int* count);
} FnOfxImageEffectPlaneSuiteV2;

/* Out arguments of the get-regions-of-interest (4 doubles) and
 * get-frames-needed (pairs of doubles, first and last frame) actions: one
 * property per input clip, named by this prefix and the clip's name. */
#define kOfxImageClipPropRoIPrefix "OfxImageClipPropRoI_"
#define kOfxImageClipPropFrameRangePrefix "OfxImageClipPropFrameRange_"

#ifdef __cplusplus
}
#endif
#endif
