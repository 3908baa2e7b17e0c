/* Everything of the OpenFX C interface that this project uses. */
#ifndef EMULSA_OFX_API_H
#define EMULSA_OFX_API_H
#include "ofx_core.h"
#include "ofx_image_effect.h"
#include "ofx_memory.h"
#include "ofx_message.h"
#include "ofx_multithread.h"
#include "ofx_param.h"
#include "ofx_property.h"
#endif
