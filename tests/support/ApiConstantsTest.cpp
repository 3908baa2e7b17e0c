// Every constant of the OpenFX API headers against the string (or number)
// the published standard gives it. A wrong string is a silent
// incompatibility: hosts and plug-ins match property, action and suite
// names as exact strings. The test also reads the headers, so a constant
// added without an entry here fails.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "support/api/ofx_api.h"

namespace {

// One row of the string table: the macro's spelling, what the header expands it to, and the text
// the standard fixes for it.
struct NamedString {
  // The macro name as written. It is used in failure messages and to match the #define lines read
  // from the headers.
  const char* name;
  // The macro's expansion, compiled from the included header. The test compares characters, not
  // pointers, so equal text at a different address passes.
  const char* value;
  // Hand-written expected text, not derived from the name. Several constants differ from their own
  // spelling, such as the clip names Output and Source or the field values that begin OfxField.
  const char* expected;
};

// #macro stringizes the argument before expansion, giving the macro's own name, while the bare
// argument expands to its value. The same initializer fills both NamedString and NamedInt rows,
// because the second and third members take whatever type each table declares.
#define ENTRY(macro, expected) {#macro, macro, expected}

// Every row is checked twice: its value against expected in the first test, and its name against
// the header files in the last. Rows such as kOfxImageEffectPluginApi, kOfxImagePreMultiplied, or
// the native-origin constants whose text keeps the leading k, show why each expected string has to
// be spelled out instead of built from the name.
const NamedString kStrings[] = {
    ENTRY(kOfxActionLoad, "OfxActionLoad"),
    ENTRY(kOfxActionDescribe, "OfxActionDescribe"),
    ENTRY(kOfxActionUnload, "OfxActionUnload"),
    ENTRY(kOfxActionPurgeCaches, "OfxActionPurgeCaches"),
    ENTRY(kOfxActionSyncPrivateData, "OfxActionSyncPrivateData"),
    ENTRY(kOfxActionCreateInstance, "OfxActionCreateInstance"),
    ENTRY(kOfxActionDestroyInstance, "OfxActionDestroyInstance"),
    ENTRY(kOfxActionInstanceChanged, "OfxActionInstanceChanged"),
    ENTRY(kOfxActionBeginInstanceChanged, "OfxActionBeginInstanceChanged"),
    ENTRY(kOfxActionEndInstanceChanged, "OfxActionEndInstanceChanged"),
    ENTRY(kOfxActionBeginInstanceEdit, "OfxActionBeginInstanceEdit"),
    ENTRY(kOfxActionEndInstanceEdit, "OfxActionEndInstanceEdit"),
    ENTRY(kOfxPropAPIVersion, "OfxPropAPIVersion"),
    ENTRY(kOfxPropTime, "OfxPropTime"),
    ENTRY(kOfxPropIsInteractive, "OfxPropIsInteractive"),
    ENTRY(kOfxPluginPropFilePath, "OfxPluginPropFilePath"),
    ENTRY(kOfxPropInstanceData, "OfxPropInstanceData"),
    ENTRY(kOfxPropType, "OfxPropType"),
    ENTRY(kOfxPropName, "OfxPropName"),
    ENTRY(kOfxPropVersion, "OfxPropVersion"),
    ENTRY(kOfxPropVersionLabel, "OfxPropVersionLabel"),
    ENTRY(kOfxPropPluginDescription, "OfxPropPluginDescription"),
    ENTRY(kOfxPropLabel, "OfxPropLabel"),
    ENTRY(kOfxPropIcon, "OfxPropIcon"),
    ENTRY(kOfxPropShortLabel, "OfxPropShortLabel"),
    ENTRY(kOfxPropLongLabel, "OfxPropLongLabel"),
    ENTRY(kOfxPropChangeReason, "OfxPropChangeReason"),
    ENTRY(kOfxPropEffectInstance, "OfxPropEffectInstance"),
    ENTRY(kOfxPropHostOSHandle, "OfxPropHostOSHandle"),
    ENTRY(kOfxChangeUserEdited, "OfxChangeUserEdited"),
    ENTRY(kOfxChangePluginEdited, "OfxChangePluginEdited"),
    ENTRY(kOfxChangeTime, "OfxChangeTime"),
    ENTRY(kOfxTypeImageEffectHost, "OfxTypeImageEffectHost"),
    ENTRY(kOfxTypeImageEffect, "OfxTypeImageEffect"),
    ENTRY(kOfxTypeImageEffectInstance, "OfxTypeImageEffectInstance"),
    ENTRY(kOfxTypeParameter, "OfxTypeParameter"),
    ENTRY(kOfxTypeParameterInstance, "OfxTypeParameterInstance"),
    ENTRY(kOfxTypeClip, "OfxTypeClip"),
    ENTRY(kOfxTypeImage, "OfxTypeImage"),
    ENTRY(kOfxBitDepthNone, "OfxBitDepthNone"),
    ENTRY(kOfxBitDepthByte, "OfxBitDepthByte"),
    ENTRY(kOfxBitDepthShort, "OfxBitDepthShort"),
    ENTRY(kOfxBitDepthHalf, "OfxBitDepthHalf"),
    ENTRY(kOfxBitDepthFloat, "OfxBitDepthFloat"),
    ENTRY(kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"),
    ENTRY(kOfxImageEffectSuite, "OfxImageEffectSuite"),
    ENTRY(kOfxImageEffectActionGetRegionOfDefinition, "OfxImageEffectActionGetRegionOfDefinition"),
    ENTRY(kOfxImageEffectActionGetRegionsOfInterest, "OfxImageEffectActionGetRegionsOfInterest"),
    ENTRY(kOfxImageEffectActionGetTimeDomain, "OfxImageEffectActionGetTimeDomain"),
    ENTRY(kOfxImageEffectActionGetFramesNeeded, "OfxImageEffectActionGetFramesNeeded"),
    ENTRY(kOfxImageEffectActionGetClipPreferences, "OfxImageEffectActionGetClipPreferences"),
    ENTRY(kOfxImageEffectActionIsIdentity, "OfxImageEffectActionIsIdentity"),
    ENTRY(kOfxImageEffectActionRender, "OfxImageEffectActionRender"),
    ENTRY(kOfxImageEffectActionBeginSequenceRender, "OfxImageEffectActionBeginSequenceRender"),
    ENTRY(kOfxImageEffectActionEndSequenceRender, "OfxImageEffectActionEndSequenceRender"),
    ENTRY(kOfxImageEffectActionDescribeInContext, "OfxImageEffectActionDescribeInContext"),
    ENTRY(kOfxImageEffectContextGenerator, "OfxImageEffectContextGenerator"),
    ENTRY(kOfxImageEffectContextFilter, "OfxImageEffectContextFilter"),
    ENTRY(kOfxImageEffectContextTransition, "OfxImageEffectContextTransition"),
    ENTRY(kOfxImageEffectContextPaint, "OfxImageEffectContextPaint"),
    ENTRY(kOfxImageEffectContextGeneral, "OfxImageEffectContextGeneral"),
    ENTRY(kOfxImageEffectContextRetimer, "OfxImageEffectContextRetimer"),
    ENTRY(kOfxImageEffectOutputClipName, "Output"),
    ENTRY(kOfxImageEffectSimpleSourceClipName, "Source"),
    ENTRY(kOfxImageEffectPropSupportedContexts, "OfxImageEffectPropSupportedContexts"),
    ENTRY(kOfxImageEffectPropPluginHandle, "OfxImageEffectPropPluginHandle"),
    ENTRY(kOfxImageEffectHostPropIsBackground, "OfxImageEffectHostPropIsBackground"),
    ENTRY(kOfxImageEffectPluginPropSingleInstance, "OfxImageEffectPluginPropSingleInstance"),
    ENTRY(kOfxImageEffectPluginRenderThreadSafety, "OfxImageEffectPluginRenderThreadSafety"),
    ENTRY(kOfxImageEffectRenderUnsafe, "OfxImageEffectRenderUnsafe"),
    ENTRY(kOfxImageEffectRenderInstanceSafe, "OfxImageEffectRenderInstanceSafe"),
    ENTRY(kOfxImageEffectRenderFullySafe, "OfxImageEffectRenderFullySafe"),
    ENTRY(kOfxImageEffectPluginPropHostFrameThreading, "OfxImageEffectPluginPropHostFrameThreading"),
    ENTRY(kOfxImageEffectPropSupportsMultipleClipDepths, "OfxImageEffectPropMultipleClipDepths"),
    ENTRY(kOfxImageEffectPropSupportsMultipleClipPARs, "OfxImageEffectPropSupportsMultipleClipPARs"),
    ENTRY(kOfxImageEffectPropSupportsMultiResolution, "OfxImageEffectPropSupportsMultiResolution"),
    ENTRY(kOfxImageEffectPropSupportsTiles, "OfxImageEffectPropSupportsTiles"),
    ENTRY(kOfxImageEffectPropTemporalClipAccess, "OfxImageEffectPropTemporalClipAccess"),
    ENTRY(kOfxImageEffectPluginPropFieldRenderTwiceAlways, "OfxImageEffectPluginPropFieldRenderTwiceAlways"),
    ENTRY(kOfxImageEffectPluginPropGrouping, "OfxImageEffectPluginPropGrouping"),
    ENTRY(kOfxImageEffectPropSupportedPixelDepths, "OfxImageEffectPropSupportedPixelDepths"),
    ENTRY(kOfxImageEffectPropSupportedComponents, "OfxImageEffectPropSupportedComponents"),
    ENTRY(kOfxImageEffectPropSupportsOverlays, "OfxImageEffectPropSupportsOverlays"),
    ENTRY(kOfxImageEffectPropClipPreferencesSlaveParam, "OfxImageEffectPropClipPreferencesSlaveParam"),
    ENTRY(kOfxImageEffectPropSetableFrameRate, "OfxImageEffectPropSetableFrameRate"),
    ENTRY(kOfxImageEffectPropSetableFielding, "OfxImageEffectPropSetableFielding"),
    ENTRY(kOfxImageEffectInstancePropSequentialRender, "OfxImageEffectInstancePropSequentialRender"),
    ENTRY(kOfxImageEffectInstancePropEffectDuration, "OfxImageEffectInstancePropEffectDuration"),
    ENTRY(kOfxImageEffectPropContext, "OfxImageEffectPropContext"),
    ENTRY(kOfxImageEffectPropPixelDepth, "OfxImageEffectPropPixelDepth"),
    ENTRY(kOfxImageEffectPropComponents, "OfxImageEffectPropComponents"),
    ENTRY(kOfxImageEffectPropPreMultiplication, "OfxImageEffectPropPreMultiplication"),
    ENTRY(kOfxImageEffectPropRenderScale, "OfxImageEffectPropRenderScale"),
    ENTRY(kOfxImageEffectPropRenderWindow, "OfxImageEffectPropRenderWindow"),
    ENTRY(kOfxImageEffectPropFieldToRender, "OfxImageEffectPropFieldToRender"),
    ENTRY(kOfxImageEffectPropRegionOfDefinition, "OfxImageEffectPropRegionOfDefinition"),
    ENTRY(kOfxImageEffectPropRegionOfInterest, "OfxImageEffectPropRegionOfInterest"),
    ENTRY(kOfxImageEffectPropFrameRange, "OfxImageEffectPropFrameRange"),
    ENTRY(kOfxImageEffectPropFrameRate, "OfxImageEffectPropFrameRate"),
    ENTRY(kOfxImageEffectPropFrameStep, "OfxImageEffectPropFrameStep"),
    ENTRY(kOfxImageEffectPropUnmappedFrameRange, "OfxImageEffectPropUnmappedFrameRange"),
    ENTRY(kOfxImageEffectPropUnmappedFrameRate, "OfxImageEffectPropUnmappedFrameRate"),
    ENTRY(kOfxImageEffectPropSequentialRenderStatus, "OfxImageEffectPropSequentialRenderStatus"),
    ENTRY(kOfxImageEffectPropInteractiveRenderStatus, "OfxImageEffectPropInteractiveRenderStatus"),
    ENTRY(kOfxImageEffectPropProjectSize, "OfxImageEffectPropProjectSize"),
    ENTRY(kOfxImageEffectPropProjectOffset, "OfxImageEffectPropProjectOffset"),
    ENTRY(kOfxImageEffectPropProjectExtent, "OfxImageEffectPropProjectExtent"),
    ENTRY(kOfxImageEffectPropProjectPixelAspectRatio, "OfxImageEffectPropPixelAspectRatio"),
    ENTRY(kOfxImageEffectFrameVarying, "OfxImageEffectFrameVarying"),
    ENTRY(kOfxImageEffectPropRenderQualityDraft, "OfxImageEffectPropRenderQualityDraft"),
    ENTRY(kOfxImageEffectHostPropNativeOrigin, "OfxImageEffectHostPropNativeOrigin"),
    ENTRY(kOfxHostNativeOriginBottomLeft, "kOfxImageEffectHostPropNativeOriginBottomLeft"),
    ENTRY(kOfxHostNativeOriginTopLeft, "kOfxImageEffectHostPropNativeOriginTopLeft"),
    ENTRY(kOfxHostNativeOriginCenter, "kOfxImageEffectHostPropNativeOriginCenter"),
    ENTRY(kOfxImageClipPropConnected, "OfxImageClipPropConnected"),
    ENTRY(kOfxImageClipPropIsMask, "OfxImageClipPropIsMask"),
    ENTRY(kOfxImageClipPropOptional, "OfxImageClipPropOptional"),
    ENTRY(kOfxImageClipPropFieldExtraction, "OfxImageClipPropFieldExtraction"),
    ENTRY(kOfxImageClipPropFieldOrder, "OfxImageClipPropFieldOrder"),
    ENTRY(kOfxImageClipPropUnmappedComponents, "OfxImageClipPropUnmappedComponents"),
    ENTRY(kOfxImageClipPropUnmappedPixelDepth, "OfxImageClipPropUnmappedPixelDepth"),
    ENTRY(kOfxImageClipPropContinuousSamples, "OfxImageClipPropContinuousSamples"),
    ENTRY(kOfxImagePropData, "OfxImagePropData"),
    ENTRY(kOfxImagePropBounds, "OfxImagePropBounds"),
    ENTRY(kOfxImagePropRegionOfDefinition, "OfxImagePropRegionOfDefinition"),
    ENTRY(kOfxImagePropRowBytes, "OfxImagePropRowBytes"),
    ENTRY(kOfxImagePropField, "OfxImagePropField"),
    ENTRY(kOfxImagePropUniqueIdentifier, "OfxImagePropUniqueIdentifier"),
    ENTRY(kOfxImagePropPixelAspectRatio, "OfxImagePropPixelAspectRatio"),
    ENTRY(kOfxImageComponentNone, "OfxImageComponentNone"),
    ENTRY(kOfxImageComponentRGBA, "OfxImageComponentRGBA"),
    ENTRY(kOfxImageComponentRGB, "OfxImageComponentRGB"),
    ENTRY(kOfxImageComponentAlpha, "OfxImageComponentAlpha"),
    ENTRY(kOfxImageOpaque, "OfxImageOpaque"),
    ENTRY(kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"),
    ENTRY(kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied"),
    ENTRY(kOfxImageFieldNone, "OfxFieldNone"),
    ENTRY(kOfxImageFieldBoth, "OfxFieldBoth"),
    ENTRY(kOfxImageFieldLower, "OfxFieldLower"),
    ENTRY(kOfxImageFieldUpper, "OfxFieldUpper"),
    ENTRY(kOfxImageFieldSingle, "OfxFieldSingle"),
    ENTRY(kOfxImageFieldDoubled, "OfxFieldDoubled"),
    ENTRY(kOfxImageEffectPropOpenGLRenderSupported, "OfxImageEffectPropOpenGLRenderSupported"),
    ENTRY(kOfxImageEffectPropOpenCLRenderSupported, "OfxImageEffectPropOpenCLRenderSupported"),
    ENTRY(kOfxImageEffectPropOpenCLSupported, "OfxImageEffectPropOpenCLSupported"),
    ENTRY(kOfxImageEffectPropOpenCLEnabled, "OfxImageEffectPropOpenCLEnabled"),
    ENTRY(kOfxImageEffectPropOpenCLCommandQueue, "OfxImageEffectPropOpenCLCommandQueue"),
    ENTRY(kOfxImageEffectPropOpenCLImage, "OfxImageEffectPropOpenCLImage"),
    ENTRY(kOfxImageEffectPropCudaRenderSupported, "OfxImageEffectPropCudaRenderSupported"),
    ENTRY(kOfxImageEffectPropCudaEnabled, "OfxImageEffectPropCudaEnabled"),
    ENTRY(kOfxImageEffectPropCudaStreamSupported, "OfxImageEffectPropCudaStreamSupported"),
    ENTRY(kOfxImageEffectPropCudaStream, "OfxImageEffectPropCudaStream"),
    ENTRY(kOfxImageEffectPropMetalRenderSupported, "OfxImageEffectPropMetalRenderSupported"),
    ENTRY(kOfxImageEffectPropMetalEnabled, "OfxImageEffectPropMetalEnabled"),
    ENTRY(kOfxImageEffectPropMetalCommandQueue, "OfxImageEffectPropMetalCommandQueue"),
    ENTRY(kOfxMemorySuite, "OfxMemorySuite"),
    ENTRY(kOfxMessageSuite, "OfxMessageSuite"),
    ENTRY(kOfxMessageFatal, "OfxMessageFatal"),
    ENTRY(kOfxMessageError, "OfxMessageError"),
    ENTRY(kOfxMessageWarning, "OfxMessageWarning"),
    ENTRY(kOfxMessageMessage, "OfxMessageMessage"),
    ENTRY(kOfxMessageLog, "OfxMessageLog"),
    ENTRY(kOfxMessageQuestion, "OfxMessageQuestion"),
    ENTRY(kOfxMultiThreadSuite, "OfxMultiThreadSuite"),
    ENTRY(kOfxParameterSuite, "OfxParameterSuite"),
    ENTRY(kOfxParamTypeInteger, "OfxParamTypeInteger"),
    ENTRY(kOfxParamTypeDouble, "OfxParamTypeDouble"),
    ENTRY(kOfxParamTypeBoolean, "OfxParamTypeBoolean"),
    ENTRY(kOfxParamTypeChoice, "OfxParamTypeChoice"),
    ENTRY(kOfxParamTypeRGBA, "OfxParamTypeRGBA"),
    ENTRY(kOfxParamTypeRGB, "OfxParamTypeRGB"),
    ENTRY(kOfxParamTypeDouble2D, "OfxParamTypeDouble2D"),
    ENTRY(kOfxParamTypeInteger2D, "OfxParamTypeInteger2D"),
    ENTRY(kOfxParamTypeDouble3D, "OfxParamTypeDouble3D"),
    ENTRY(kOfxParamTypeInteger3D, "OfxParamTypeInteger3D"),
    ENTRY(kOfxParamTypeString, "OfxParamTypeString"),
    ENTRY(kOfxParamTypeCustom, "OfxParamTypeCustom"),
    ENTRY(kOfxParamTypeGroup, "OfxParamTypeGroup"),
    ENTRY(kOfxParamTypePage, "OfxParamTypePage"),
    ENTRY(kOfxParamTypePushButton, "OfxParamTypePushButton"),
    ENTRY(kOfxParamPropType, "OfxParamPropType"),
    ENTRY(kOfxParamPropScriptName, "OfxParamPropScriptName"),
    ENTRY(kOfxParamPropHint, "OfxParamPropHint"),
    ENTRY(kOfxParamPropDefault, "OfxParamPropDefault"),
    ENTRY(kOfxParamPropMin, "OfxParamPropMin"),
    ENTRY(kOfxParamPropMax, "OfxParamPropMax"),
    ENTRY(kOfxParamPropDisplayMin, "OfxParamPropDisplayMin"),
    ENTRY(kOfxParamPropDisplayMax, "OfxParamPropDisplayMax"),
    ENTRY(kOfxParamPropIncrement, "OfxParamPropIncrement"),
    ENTRY(kOfxParamPropDigits, "OfxParamPropDigits"),
    ENTRY(kOfxParamPropDoubleType, "OfxParamPropDoubleType"),
    ENTRY(kOfxParamPropSecret, "OfxParamPropSecret"),
    ENTRY(kOfxParamPropEnabled, "OfxParamPropEnabled"),
    ENTRY(kOfxParamPropChoiceOption, "OfxParamPropChoiceOption"),
    ENTRY(kOfxParamPropPageChild, "OfxParamPropPageChild"),
    ENTRY(kOfxParamPropParent, "OfxParamPropParent"),
    ENTRY(kOfxParamPropAnimates, "OfxParamPropAnimates"),
    ENTRY(kOfxParamPropIsAnimating, "OfxParamPropIsAnimating"),
    ENTRY(kOfxParamPropIsAutoKeying, "OfxParamPropIsAutoKeying"),
    ENTRY(kOfxParamPropEvaluateOnChange, "OfxParamPropEvaluateOnChange"),
    ENTRY(kOfxParamPropPersistant, "OfxParamPropPersistant"),
    ENTRY(kOfxParamPropCanUndo, "OfxParamPropCanUndo"),
    ENTRY(kOfxParamPropCacheInvalidation, "OfxParamPropCacheInvalidation"),
    ENTRY(kOfxParamPropDataPtr, "OfxParamPropDataPtr"),
    ENTRY(kOfxParamPropStringMode, "OfxParamPropStringMode"),
    ENTRY(kOfxParamPropStringFilePathExists, "OfxParamPropStringFilePathExists"),
    ENTRY(kOfxParamPropHasHostOverlayHandle, "OfxParamPropHasHostOverlayHandle"),
    ENTRY(kOfxParamPropDefaultCoordinateSystem, "OfxParamPropDefaultCoordinateSystem"),
    ENTRY(kOfxParamCoordinatesCanonical, "OfxParamCoordinatesCanonical"),
    ENTRY(kOfxParamCoordinatesNormalised, "OfxParamCoordinatesNormalised"),
    ENTRY(kOfxParamDoubleTypePlain, "OfxParamDoubleTypePlain"),
    ENTRY(kOfxParamDoubleTypeAngle, "OfxParamDoubleTypeAngle"),
    ENTRY(kOfxParamDoubleTypeScale, "OfxParamDoubleTypeScale"),
    ENTRY(kOfxParamDoubleTypeTime, "OfxParamDoubleTypeTime"),
    ENTRY(kOfxParamDoubleTypeAbsoluteTime, "OfxParamDoubleTypeAbsoluteTime"),
    ENTRY(kOfxParamDoubleTypeX, "OfxParamDoubleTypeX"),
    ENTRY(kOfxParamDoubleTypeXAbsolute, "OfxParamDoubleTypeXAbsolute"),
    ENTRY(kOfxParamDoubleTypeY, "OfxParamDoubleTypeY"),
    ENTRY(kOfxParamDoubleTypeYAbsolute, "OfxParamDoubleTypeYAbsolute"),
    ENTRY(kOfxParamDoubleTypeXY, "OfxParamDoubleTypeXY"),
    ENTRY(kOfxParamDoubleTypeXYAbsolute, "OfxParamDoubleTypeXYAbsolute"),
    ENTRY(kOfxParamStringIsSingleLine, "OfxParamStringIsSingleLine"),
    ENTRY(kOfxParamStringIsMultiLine, "OfxParamStringIsMultiLine"),
    ENTRY(kOfxParamStringIsFilePath, "OfxParamStringIsFilePath"),
    ENTRY(kOfxParamStringIsDirectoryPath, "OfxParamStringIsDirectoryPath"),
    ENTRY(kOfxParamStringIsLabel, "OfxParamStringIsLabel"),
    ENTRY(kOfxParamInvalidateValueChange, "OfxParamInvalidateValueChange"),
    ENTRY(kOfxParamInvalidateValueChangeToEnd, "OfxParamInvalidateValueChangeToEnd"),
    ENTRY(kOfxParamInvalidateAll, "OfxParamInvalidateAll"),
    ENTRY(kOfxParamHostPropSupportsCustomAnimation, "OfxParamHostPropSupportsCustomAnimation"),
    ENTRY(kOfxParamHostPropSupportsStringAnimation, "OfxParamHostPropSupportsStringAnimation"),
    ENTRY(kOfxParamHostPropSupportsBooleanAnimation, "OfxParamHostPropSupportsBooleanAnimation"),
    ENTRY(kOfxParamHostPropSupportsChoiceAnimation, "OfxParamHostPropSupportsChoiceAnimation"),
    ENTRY(kOfxParamHostPropSupportsCustomInteract, "OfxParamHostPropSupportsCustomInteract"),
    ENTRY(kOfxParamHostPropSupportsParametricAnimation, "OfxParamHostPropSupportsParametricAnimation"),
    ENTRY(kOfxParamHostPropMaxParameters, "OfxParamHostPropMaxParameters"),
    ENTRY(kOfxParamHostPropMaxPages, "OfxParamHostPropMaxPages"),
    ENTRY(kOfxParamHostPropPageRowColumnCount, "OfxParamHostPropPageRowColumnCount"),
    ENTRY(kOfxPropertySuite, "OfxPropertySuite"),
};

// Numeric counterpart of NamedString, for the status codes, the API version and the infinite-range
// flags.
struct NamedInt {
  const char* name;
  // Wide enough for every expected number here, including both 32-bit signed limits, so each
  // header value converts in the initializer without leaving the table's range.
  long long value;
  long long expected;
};

// The status codes run from 0 to 14 in order, with the two GPU statuses apart at 1001 and 1002.
// The last two rows are the largest and smallest 32-bit signed values.
const NamedInt kInts[] = {
    ENTRY(kOfxStatOK, 0),
    ENTRY(kOfxStatFailed, 1),
    ENTRY(kOfxStatErrFatal, 2),
    ENTRY(kOfxStatErrUnknown, 3),
    ENTRY(kOfxStatErrMissingHostFeature, 4),
    ENTRY(kOfxStatErrUnsupported, 5),
    ENTRY(kOfxStatErrExists, 6),
    ENTRY(kOfxStatErrFormat, 7),
    ENTRY(kOfxStatErrMemory, 8),
    ENTRY(kOfxStatErrBadHandle, 9),
    ENTRY(kOfxStatErrBadIndex, 10),
    ENTRY(kOfxStatErrValue, 11),
    ENTRY(kOfxStatReplyYes, 12),
    ENTRY(kOfxStatReplyNo, 13),
    ENTRY(kOfxStatReplyDefault, 14),
    ENTRY(kOfxStatGPUOutOfMemory, 1001),
    ENTRY(kOfxStatGPURenderFailed, 1002),
    ENTRY(kOfxImageEffectPluginApiVersion, 1),
    ENTRY(kOfxFlagInfiniteMax, 2147483647LL),
    ENTRY(kOfxFlagInfiniteMin, -2147483648LL),
};

#undef ENTRY

// One expectation per row, so a single run reports every wrong string instead of stopping at the
// first; the streamed name says which macro failed.
TEST(ApiConstants, StringsAreTheStandardOnes) {
  for (const NamedString& c : kStrings) EXPECT_STREQ(c.value, c.expected) << c.name;
}

// Both sides are long long here, since each macro was already converted when the table was
// initialized.
TEST(ApiConstants, NumbersAreTheStandardOnes) {
  for (const NamedInt& c : kInts) EXPECT_EQ(c.value, c.expected) << c.name;
}

// Every kOfx... macro of the headers has an entry above.
TEST(ApiConstants, EveryHeaderConstantIsChecked) {
  // Every macro name from both tables. Only presence is tested through count; the stored bool is
  // never read.
  std::map<std::string, bool> known;
  for (const NamedString& c : kStrings) known[c.name] = true;
  for (const NamedInt& c : kInts) known[c.name] = true;
  // Matches a line that starts with #define followed by a name beginning kOfx and then whitespace,
  // capturing the name as group 1. An indented definition, or a name that ends the line with
  // nothing after it, does not match, so such a constant is neither required nor counted.
  const std::regex define(R"(^#define (kOfx\w+)\s)");
  // Counts matching lines, not distinct names, for the total compared at the end.
  int seen = 0;
  // Only these seven headers are scanned, so a kOfx macro defined in any other header is never
  // seen.
  for (const char* header : {"ofx_core.h", "ofx_image_effect.h", "ofx_param.h", "ofx_property.h", "ofx_memory.h",
                             "ofx_message.h", "ofx_multithread.h"}) {
    // EMULSA_API_DIR must name the directory holding the headers when the test runs, not only when
    // it is built.
    std::ifstream in(std::string(EMULSA_API_DIR) + "/" + header);
    // An ASSERT ends the whole test at the first header that cannot be opened, so the later
    // headers and the final total are skipped.
    ASSERT_TRUE(in) << header;
    std::string line;
    // Holds the latest match; m[1] is read before the next regex_search overwrites it.
    std::smatch m;
    // Reads one line at a time, so a #define continued across lines is matched on its first line
    // only.
    while (std::getline(in, line))
      if (std::regex_search(line, m, define)) {
        ++seen;
        // Any matched name absent from both tables fails here, reporting both the name and the
        // header it came from.
        EXPECT_TRUE(known.count(m[1].str())) << m[1].str() << " in " << header << " has no expected value";
      }
  }
  // The reverse direction: the table sizes must equal the number of matching #define lines. A row
  // for a macro outside these headers, a duplicated row, or a macro defined on two lines all make
  // the totals differ. With the 20 number rows, the headers must hold exactly 20 more matching
  // lines than there are string rows.
  EXPECT_EQ(seen, int(std::size(kStrings) + std::size(kInts)));
}

}  // namespace
