#ifndef OFXS_IMAGE_EFFECT_H
#define OFXS_IMAGE_EFFECT_H
// Everything an effect needs from the plug-in side layer, in one include.

#include "ofxsClip.h"
#include "ofxsEffectInstance.h"
#include "ofxsEnums.h"
#include "ofxsException.h"
#include "ofxsImage.h"
#include "ofxsImageEffectArgs.h"
#include "ofxsImageEffectDescriptor.h"
#include "ofxsMultiThread.h"
#include "ofxsParamDescriptors.h"
#include "ofxsParams.h"
#include "ofxsPluginFactory.h"
#include "ofxsPropertySet.h"

#endif
