/* A host as small as one can be that still renders: in C, so that it builds against an older
 * glibc than the build machine's and runs under it. Every property set takes any property the
 * plug-in sets; the host fills in what a plug-in reads of the host, its instance and clips.
 * Parameters hold their defaults; threads run one after another. It loads the bundle,
 * describes it in the filter context, makes an instance, renders one 8-bit RGBA frame of a
 * source pattern it draws itself, and writes the output's bytes to a file, so that the same
 * render under two glibcs can be compared byte for byte. (With the command line's positions
 * and --radius 20, `recurva render` of the same source gives the same bytes.)
 * Usage: old_glibc_host BUNDLE_BINARY OUTPUT_FILE; exits 0 when every action succeeded. */
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"

/* Plays the host side of OpenFX with plain structs: each opaque handle the plug-in receives for an
   effect, clip, parameter or property set is the address of a struct below, and the suite
   functions cast it back. Describing fills an Effect with clips and parameters; makeInstance
   copies the context descriptor into a second Effect and ties its clips to the two global pixel
   buffers, which the plug-in then reads and writes directly. The order in main is binding: host
   properties, setHost, load, describe, describe in context, create, render, destroy, unload. The
   limits here size fixed arrays, so a full array makes the define and set calls answer
   kOfxStatErrMemory. */
enum { kWidth = 48, kHeight = 32, kMostProps = 256, kMostParams = 128, kMostClips = 8 };

/* ---- property sets: any name, any type, grown on demand ---- */

typedef struct {
  /* An own copy of the caller's text, so the plug-in may pass a name from a buffer it reuses
     later. */
  char* name;
  char type; /* 's', 'i', 'd', 'p' */
  /* The number of values a reader may see. It can be less than the room behind the values after a
     set that resized the property downwards, and it is 0 for a property that exists but holds
     nothing. */
  int count;
  void* values; /* char*[], int[], double[] or void*[] */
} Prop;

/* A set that is all zero bytes is a valid empty set, which is why static storage and calloc are
   enough to make one. Entries are only appended, so a Prop pointer stays valid as long as its set
   does. */
typedef struct PropSet {
  int n;
  Prop props[kMostProps];
} PropSet;

/* Strings and pointers share the last case, since a string property stores an array of char
   pointers. */
static size_t sizeOf(char type) {
  return type == 'i' ? sizeof(int) : type == 'd' ? sizeof(double) : sizeof(void*);
}

/* A linear search by exact name. writable calls it before it appends, so a name occurs at most
   once in a set and the first match is the only one. */
static Prop* findProp(PropSet* set, const char* name) {
  for (int i = 0; i < set->n; ++i) {
    if (strcmp(set->props[i].name, name) == 0) return &set->props[i];
  }
  return NULL;
}

static char* copyText(const char* text) {
  char* copy = malloc(strlen(text) + 1);
  strcpy(copy, text);
  return copy;
}

/* The property, made or retyped, with room for `count` values. */
static Prop* writable(PropSet* set, const char* name, char type, int count) {
  /* A count of 0 still creates the property, which putNoStrings relies on. An existing property is
     never shortened here; only setValues with its resize argument does that. */
  Prop* p = findProp(set, name);
  if (p == NULL) {
    if (set->n == kMostProps) return NULL;
    p = &set->props[set->n++];
    p->name = copyText(name);
    p->type = type;
    p->count = 0;
    p->values = NULL;
  }
  /* The old values mean nothing in the new type, so the count drops to 0 and the growth step below
     clears every slot that is asked for. */
  if (p->type != type) {
    p->type = type;
    p->count = 0;
  }
  if (count > p->count) {
    p->values = realloc(p->values, sizeOf(type) * (size_t)count);
    /* Only the added slots are cleared, and the values already there survive. Growing from 1 to 3
       ints keeps value 0 and zeroes values 1 and 2. */
    memset((char*)p->values + sizeOf(type) * (size_t)p->count, 0,
           sizeOf(type) * (size_t)(count - p->count));
    /* Each new string slot gets its own empty string, because setValues frees the old text before
       it stores a new one and readers expect text in every slot below the count. Setting index 2
       of an empty property gives "", "" and the new text. */
    if (type == 's') {
      for (int i = p->count; i < count; ++i) ((char**)p->values)[i] = copyText("");
    }
    p->count = count;
  }
  return p;
}

/* The one path by which values enter a set. With resize 0 a single value is written at its index
   and the neighbours stay; with resize 1 the property ends with exactly `count` values, and the
   callers that ask for this pass first as 0. Strings are copied, while pointers are stored as they
   are and stay the property of whoever made them. */
static OfxStatus setValues(PropSet* set, const char* name, char type, int first, int count,
                           const void* values, int resize) {
  if (set == NULL || name == NULL || first < 0 || count < 0) return kOfxStatErrBadHandle;
  Prop* p = writable(set, name, type, first + count);
  if (p == NULL) return kOfxStatErrMemory;
  /* writable only grows, so a shorter list needs this: setting two values over four leaves a
     dimension of 2 rather than 4. */
  if (resize) p->count = count;
  for (int i = 0; i < count; ++i) {
    if (type == 's') {
      free(((char**)p->values)[first + i]);
      ((char**)p->values)[first + i] = copyText(((const char* const*)values)[i]);
    } else {
      /* Values are copied as raw bytes of the type's size, so `values` must point to an array of
         just that type: int for 'i', double for 'd', void* for 'p'. */
      memcpy((char*)p->values + sizeOf(type) * (size_t)(first + i),
             (const char*)values + sizeOf(type) * (size_t)i, sizeOf(type));
    }
  }
  return kOfxStatOK;
}

/* Copies values out without converting them: an int property read as double is an error, not a
   cast. For strings only the pointers are copied, so the text belongs to the set and lasts until
   that value is set again. */
static OfxStatus getValues(PropSet* set, const char* name, char type, int first, int count,
                           void* values) {
  if (set == NULL || name == NULL) return kOfxStatErrBadHandle;
  Prop* p = findProp(set, name);
  /* Setting OLD_GLIBC_HOST_TRACE to anything in the environment shows which property the plug-in
     asked for in vain, since the status alone does not name it. */
  if (p == NULL) {
    if (getenv("OLD_GLIBC_HOST_TRACE")) fprintf(stderr, "missing %s\n", name);
    return kOfxStatErrUnknown;
  }
  if (p->type != type) {
    if (getenv("OLD_GLIBC_HOST_TRACE")) fprintf(stderr, "type of %s\n", name);
    return kOfxStatErrValue;
  }
  /* The whole range must exist or nothing is written. Asking for 4 values of a property that holds
     2 answers kOfxStatErrBadIndex and leaves the caller's array untouched. */
  if (first < 0 || first + count > p->count) return kOfxStatErrBadIndex;
  memcpy(values, (char*)p->values + sizeOf(type) * (size_t)first, sizeOf(type) * (size_t)count);
  return kOfxStatOK;
}

/* The host's own setters pass resize 1, so a repeated call replaces the whole property. They drop
   the status, so a set with no room left goes unreported here. */
static void putString(PropSet* set, const char* name, const char* value) {
  setValues(set, name, 's', 0, 1, &value, 1);
}
static void putInt(PropSet* set, const char* name, int value) {
  setValues(set, name, 'i', 0, 1, &value, 1);
}
static void putDoubles(PropSet* set, const char* name, int count, const double* values) {
  setValues(set, name, 'd', 0, count, values, 1);
}
static void putDouble(PropSet* set, const char* name, double value) {
  putDoubles(set, name, 1, &value);
}

/* A string property of no values, as hosts start the ones a plug-in must fill in. */
static void putNoStrings(PropSet* set, const char* name) { writable(set, name, 's', 0); }

/* Adds to or overwrites the target and leaves properties that only the target has. Strings are
   duplicated, so the two sets can then change apart. Empty properties are carried over too,
   because a count of 0 still creates the entry. */
static void copyProps(PropSet* to, PropSet* from) {
  for (int i = 0; i < from->n; ++i) {
    const Prop* p = &from->props[i];
    setValues(to, p->name, p->type, 0, p->count, p->values, 1);
  }
}

#define PS(handle) ((PropSet*)(handle))
/* The setters for one value pass resize 0, so a plug-in can append by writing at the index equal
   to the current dimension. The N setters further down pass 1 and replace the list. */
static OfxStatus propSetPointer(OfxPropertySetHandle s, const char* n, int i, void* v) {
  return setValues(PS(s), n, 'p', i, 1, &v, 0);
}
static OfxStatus propSetString(OfxPropertySetHandle s, const char* n, int i, const char* v) {
  return setValues(PS(s), n, 's', i, 1, &v, 0);
}
static OfxStatus propSetDouble(OfxPropertySetHandle s, const char* n, int i, double v) {
  return setValues(PS(s), n, 'd', i, 1, &v, 0);
}
static OfxStatus propSetInt(OfxPropertySetHandle s, const char* n, int i, int v) {
  return setValues(PS(s), n, 'i', i, 1, &v, 0);
}
static OfxStatus propSetPointerN(OfxPropertySetHandle s, const char* n, int c, void* const* v) {
  return setValues(PS(s), n, 'p', 0, c, v, 1);
}
static OfxStatus propSetStringN(OfxPropertySetHandle s, const char* n, int c,
                                const char* const* v) {
  return setValues(PS(s), n, 's', 0, c, v, 1);
}
static OfxStatus propSetDoubleN(OfxPropertySetHandle s, const char* n, int c, const double* v) {
  return setValues(PS(s), n, 'd', 0, c, v, 1);
}
static OfxStatus propSetIntN(OfxPropertySetHandle s, const char* n, int c, const int* v) {
  return setValues(PS(s), n, 'i', 0, c, v, 1);
}
static OfxStatus propGetPointer(OfxPropertySetHandle s, const char* n, int i, void** v) {
  return getValues(PS(s), n, 'p', i, 1, v);
}
/* The caller receives the set's own text, not a copy, and must not free it. */
static OfxStatus propGetString(OfxPropertySetHandle s, const char* n, int i, char** v) {
  return getValues(PS(s), n, 's', i, 1, v);
}
static OfxStatus propGetDouble(OfxPropertySetHandle s, const char* n, int i, double* v) {
  return getValues(PS(s), n, 'd', i, 1, v);
}
static OfxStatus propGetInt(OfxPropertySetHandle s, const char* n, int i, int* v) {
  return getValues(PS(s), n, 'i', i, 1, v);
}
static OfxStatus propGetPointerN(OfxPropertySetHandle s, const char* n, int c, void** v) {
  return getValues(PS(s), n, 'p', 0, c, v);
}
static OfxStatus propGetStringN(OfxPropertySetHandle s, const char* n, int c, char** v) {
  return getValues(PS(s), n, 's', 0, c, v);
}
static OfxStatus propGetDoubleN(OfxPropertySetHandle s, const char* n, int c, double* v) {
  return getValues(PS(s), n, 'd', 0, c, v);
}
static OfxStatus propGetIntN(OfxPropertySetHandle s, const char* n, int c, int* v) {
  return getValues(PS(s), n, 'i', 0, c, v);
}
static OfxStatus propReset(OfxPropertySetHandle s, const char* n) {
  return findProp(PS(s), n) != NULL ? kOfxStatOK : kOfxStatErrUnknown;
}
/* The type is not checked, so the count can be asked for before the caller knows what the property
   holds. */
static OfxStatus propGetDimension(OfxPropertySetHandle s, const char* n, int* count) {
  Prop* p = findProp(PS(s), n);
  if (p == NULL) {
    if (getenv("OLD_GLIBC_HOST_TRACE")) fprintf(stderr, "no dimension of %s\n", n);
    return kOfxStatErrUnknown;
  }
  *count = p->count;
  return kOfxStatOK;
}

/* The initializers are positional, so their order must be that of the members in the OpenFX
   header. The same holds for the other suite tables below. */
static const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer, propSetString,  propSetDouble,   propSetInt,     propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,     propGetPointer, propGetString,
    propGetDouble,  propGetInt,     propGetPointerN, propGetStringN, propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension};

/* ---- effects, clips, parameters, images ---- */

typedef struct {
  PropSet props; /* first: the handle is also the property set */
  /* The same text as the kOfxParamPropType property, kept apart so that writeDefault can pick the
     pointer types of its arguments without a property lookup. */
  char* type;
} Param;

typedef struct {
  PropSet props;
  int n;
  Param* params[kMostParams];
} ParamSet;

/* Clips start zeroed, so those of a descriptor have no pixels and clipGetImage refuses them.
   describeClipInstance sets the pointer for an instance, to the global output buffer or to the
   global source buffer; the clip does not own either. */
typedef struct {
  PropSet props;
  unsigned char* pixels; /* connected input: kWidth x kHeight RGBA 8-bit; else null */
} Clip;

/* Serves as descriptor, context descriptor and instance alike, so the same suite functions work at
   every stage of the plug-in's life. */
typedef struct {
  PropSet props;
  ParamSet params;
  int nClips;
  Clip* clips[kMostClips];
} Effect;

/* Tightly packed rows of 48 pixels at 4 bytes, 192 bytes a row and 6144 in all. The address of
   gOutput also tells the output clip from the source in clipGetImage. */
static unsigned char gSource[kWidth * kHeight * 4];
static unsigned char gOutput[kWidth * kHeight * 4];

static OfxStatus getPropertySet(OfxImageEffectHandle e, OfxPropertySetHandle* out) {
  *out = (OfxPropertySetHandle) & ((Effect*)e)->props;
  return kOfxStatOK;
}
static OfxStatus getParamSet(OfxImageEffectHandle e, OfxParamSetHandle* out) {
  *out = (OfxParamSetHandle) & ((Effect*)e)->params;
  return kOfxStatOK;
}
/* Relies on clipDefine having stored the name before it adds the clip to the list, so the lookup
   of kOfxPropName finds text for each entry. */
static Clip* findClip(Effect* effect, const char* name) {
  for (int i = 0; i < effect->nClips; ++i) {
    char* clipName = NULL;
    propGetString((OfxPropertySetHandle)&effect->clips[i]->props, kOfxPropName, 0, &clipName);
    if (strcmp(clipName, name) == 0) return effect->clips[i];
  }
  return NULL;
}
static OfxStatus clipDefine(OfxImageEffectHandle e, const char* name, OfxPropertySetHandle* out) {
  Effect* effect = (Effect*)e;
  /* Tested before the allocation, so a full effect is left unchanged. */
  if (effect->nClips == kMostClips) return kOfxStatErrMemory;
  Clip* clip = calloc(1, sizeof(Clip));
  putString(&clip->props, kOfxPropName, name);
  putString(&clip->props, kOfxPropType, kOfxTypeClip);
  /* The plug-in fills in the components it accepts, so the list must exist and start empty. */
  putNoStrings(&clip->props, kOfxImageEffectPropSupportedComponents);
  effect->clips[effect->nClips++] = clip;
  *out = (OfxPropertySetHandle)&clip->props;
  return kOfxStatOK;
}
/* The property set is optional for the caller, the clip handle is not. On an unknown name neither
   is written. */
static OfxStatus clipGetHandle(OfxImageEffectHandle e, const char* name, OfxImageClipHandle* clip,
                               OfxPropertySetHandle* props) {
  Clip* found = findClip((Effect*)e, name);
  if (found == NULL) {
    if (getenv("OLD_GLIBC_HOST_TRACE")) fprintf(stderr, "no clip %s\n", name);
    return kOfxStatErrUnknown;
  }
  *clip = (OfxImageClipHandle)found;
  if (props != NULL) *props = (OfxPropertySetHandle)&found->props;
  return kOfxStatOK;
}
static OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* out) {
  *out = (OfxPropertySetHandle) & ((Clip*)clip)->props;
  return kOfxStatOK;
}
/* Hands out the whole frame whatever time or region is asked for. Each call makes a new property
   set that the plug-in must give back through clipReleaseImage, but the pixels are not copied:
   what the plug-in writes to the output image lands in gOutput at once. */
static OfxStatus clipGetImage(OfxImageClipHandle c, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* out) {
  (void)time;
  (void)region;
  Clip* clip = (Clip*)c;
  if (getenv("OLD_GLIBC_HOST_TRACE"))
    fprintf(stderr, "image of %s\n", clip->pixels == gOutput ? "output" : "source");
  if (clip->pixels == NULL) return kOfxStatFailed;
  PropSet* image = calloc(1, sizeof(PropSet));
  /* Left, bottom, right and top in pixels, the last two exclusive: columns 0 to 47 and rows 0 to
     31. */
  const int bounds[4] = {0, 0, kWidth, kHeight};
  const double scale[2] = {1.0, 1.0};
  putString(image, kOfxPropType, kOfxTypeImage);
  putString(image, kOfxImageEffectPropPixelDepth, kOfxBitDepthByte);
  putString(image, kOfxImageEffectPropComponents, kOfxImageComponentRGBA);
  putString(image, kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
  putDoubles(image, kOfxImageEffectPropRenderScale, 2, scale);
  putDouble(image, kOfxImagePropPixelAspectRatio, 1.0);
  propSetPointer((OfxPropertySetHandle)image, kOfxImagePropData, 0, clip->pixels);
  setValues(image, kOfxImagePropBounds, 'i', 0, 4, bounds, 1);
  setValues(image, kOfxImagePropRegionOfDefinition, 'i', 0, 4, bounds, 1);
  /* A positive row stride, so the data pointer is the address of row 0 and row y starts 192 * y
     bytes after it. */
  putInt(image, kOfxImagePropRowBytes, kWidth * 4);
  putString(image, kOfxImagePropField, kOfxImageFieldNone);
  putString(image, kOfxImagePropUniqueIdentifier, clip->pixels == gOutput ? "output" : "source");
  *out = (OfxPropertySetHandle)image;
  return kOfxStatOK;
}
/* Frees the property set only; the pixels it points to are global and must outlive it, since main
   reads gOutput after the render. */
static OfxStatus clipReleaseImage(OfxPropertySetHandle image) {
  free(image); /* the few strings it holds are left: one frame only */
  return kOfxStatOK;
}
/* The same extent for every clip and time. Pixel and canonical coordinates agree because render
   scale and pixel aspect ratio are both 1 throughout this host. */
static OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime t, OfxRectD* rod) {
  (void)clip;
  (void)t;
  rod->x1 = rod->y1 = 0.0;
  rod->x2 = kWidth;
  rod->y2 = kHeight;
  return kOfxStatOK;
}
/* Zero tells the plug-in to carry on, so a render is never cut short and the output never depends
   on timing. */
static int abortRender(OfxImageEffectHandle e) {
  (void)e;
  return 0;
}
/* The handle is the address of the block itself, so locking just returns it, unlocking has nothing
   to do and freeing takes the handle directly. */
static OfxStatus imageMemoryAlloc(OfxImageEffectHandle e, size_t n, OfxImageMemoryHandle* out) {
  (void)e;
  *out = (OfxImageMemoryHandle)malloc(n);
  return *out != NULL ? kOfxStatOK : kOfxStatErrMemory;
}
static OfxStatus imageMemoryFree(OfxImageMemoryHandle m) {
  free(m);
  return kOfxStatOK;
}
static OfxStatus imageMemoryLock(OfxImageMemoryHandle m, void** out) {
  *out = m;
  return kOfxStatOK;
}
static OfxStatus imageMemoryUnlock(OfxImageMemoryHandle m) {
  (void)m;
  return kOfxStatOK;
}
static const OfxImageEffectSuiteV1 kEffectSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,        imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock};

/* Works on descriptor and instance parameters alike, because makeInstance copies the name property
   with the rest. */
static Param* findParam(ParamSet* set, const char* name) {
  for (int i = 0; i < set->n; ++i) {
    char* paramName = NULL;
    propGetString((OfxPropertySetHandle)&set->params[i]->props, kOfxPropName, 0, &paramName);
    if (strcmp(paramName, name) == 0) return set->params[i];
  }
  return NULL;
}
/* Used during describe in context. The entry joins the list only after its name and type are set,
   as findParam and makeInstance read the name of each entry without a null check. */
static OfxStatus paramDefine(OfxParamSetHandle s, const char* type, const char* name,
                             OfxPropertySetHandle* out) {
  ParamSet* set = (ParamSet*)s;
  if (set->n == kMostParams) return kOfxStatErrMemory;
  Param* param = calloc(1, sizeof(Param));
  param->type = copyText(type);
  putString(&param->props, kOfxPropName, name);
  putString(&param->props, kOfxPropType, kOfxTypeParameter);
  putString(&param->props, kOfxParamPropType, type);
  /* The options must start as an empty list, because a plug-in may read their count to know the
     index at which to append the first one. */
  if (strcmp(type, kOfxParamTypeChoice) == 0)
    putNoStrings(&param->props, kOfxParamPropChoiceOption);
  set->params[set->n++] = param;
  if (out != NULL) *out = (OfxPropertySetHandle)&param->props;
  return kOfxStatOK;
}
static OfxStatus paramGetHandle(OfxParamSetHandle s, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* props) {
  Param* found = findParam((ParamSet*)s, name);
  if (found == NULL) {
    if (getenv("OLD_GLIBC_HOST_TRACE")) fprintf(stderr, "no parameter %s\n", name);
    return kOfxStatErrUnknown;
  }
  *param = (OfxParamHandle)found;
  if (props != NULL) *props = (OfxPropertySetHandle)&found->props;
  return kOfxStatOK;
}
static OfxStatus paramSetGetPropertySet(OfxParamSetHandle s, OfxPropertySetHandle* out) {
  *out = (OfxPropertySetHandle) & ((ParamSet*)s)->props;
  return kOfxStatOK;
}
static OfxStatus paramGetPropertySet(OfxParamHandle p, OfxPropertySetHandle* out) {
  *out = (OfxPropertySetHandle) & ((Param*)p)->props;
  return kOfxStatOK;
}
/* The default (zeros where the plug-in declared none), written through the pointers the type
 * takes: ints for integer, boolean and choice types, doubles for the others, as many as the
 * type's dimension. */
static int dimensionOf(const char* type) {
  if (strstr(type, "2D") != NULL) return 2;
  if (strstr(type, "3D") != NULL || strcmp(type, kOfxParamTypeRGB) == 0) return 3;
  if (strcmp(type, kOfxParamTypeRGBA) == 0) return 4;
  return 1;
}
/* Each step takes one pointer from the argument list, so both the count and the pointer type must
   match what the plug-in passed for this type; a mismatch would be undefined behaviour. For the
   instance's "center", if it is a 2D double, the two pointers receive 24.0 and 16.0. */
static OfxStatus writeDefault(Param* param, va_list args) {
  const char* type = param->type;
  /* The substring test adds the 2D and 3D integer types, which the exact comparisons miss. */
  const int isInt = strcmp(type, kOfxParamTypeInteger) == 0 ||
                    strcmp(type, kOfxParamTypeBoolean) == 0 ||
                    strcmp(type, kOfxParamTypeChoice) == 0 || strstr(type, "Integer") != NULL;
  /* Answered before any argument is taken, since a string parameter expects a pointer to char* and
     neither branch below could write through that. */
  if (strcmp(type, kOfxParamTypeString) == 0) return kOfxStatErrUnsupported;
  Prop* value = findProp(&param->props, kOfxParamPropDefault);
  for (int i = 0; i < dimensionOf(type); ++i) {
    /* Checked for each component, so a default with fewer values than the type has dimensions is
       filled up with zeros instead of being read past its end. */
    const int has = value != NULL && i < value->count;
    if (isInt) {
      *va_arg(args, int*) = has && value->type == 'i' ? ((int*)value->values)[i] : 0;
    } else {
      *va_arg(args, double*) = has && value->type == 'd' ? ((double*)value->values)[i] : 0.0;
    }
  }
  return kOfxStatOK;
}
/* The argument list may not be used again after writeDefault has read from it, so only va_end
   follows. */
static OfxStatus paramGetValue(OfxParamHandle p, ...) {
  va_list args;
  va_start(args, p);
  const OfxStatus status = writeDefault((Param*)p, args);
  va_end(args);
  return status;
}
/* The time makes no difference, as no parameter has keys, but it must be named in va_start because
   it is the last fixed argument. */
static OfxStatus paramGetValueAtTime(OfxParamHandle p, OfxTime time, ...) {
  va_list args;
  va_start(args, time);
  const OfxStatus status = writeDefault((Param*)p, args);
  va_end(args);
  return status;
}
/* Fills two slots of the suite table that share this signature. Both refuse, which keeps
   parameters at their defaults for the whole run. */
static OfxStatus paramUnsupported(OfxParamHandle p, OfxTime time, ...) {
  (void)p;
  (void)time;
  return kOfxStatErrUnsupported;
}
static OfxStatus paramGetIntegral(OfxParamHandle p, OfxTime t1, OfxTime t2, ...) {
  (void)p;
  (void)t1;
  (void)t2;
  return kOfxStatErrUnsupported;
}
static OfxStatus paramSetValue(OfxParamHandle p, ...) {
  (void)p;
  return kOfxStatErrUnsupported;
}
/* No keys at all, and the other key functions agree with that: asking for or deleting a key fails,
   while deleting all of them succeeds with nothing to do. */
static OfxStatus paramGetNumKeys(OfxParamHandle p, unsigned int* n) {
  (void)p;
  *n = 0;
  return kOfxStatOK;
}
static OfxStatus paramGetKeyTime(OfxParamHandle p, unsigned int nth, OfxTime* t) {
  (void)p;
  (void)nth;
  (void)t;
  return kOfxStatErrBadIndex;
}
static OfxStatus paramGetKeyIndex(OfxParamHandle p, OfxTime t, int direction, int* index) {
  (void)p;
  (void)t;
  (void)direction;
  (void)index;
  return kOfxStatFailed;
}
static OfxStatus paramDeleteKey(OfxParamHandle p, OfxTime t) {
  (void)p;
  (void)t;
  return kOfxStatErrBadIndex;
}
static OfxStatus paramDeleteAllKeys(OfxParamHandle p) {
  (void)p;
  return kOfxStatOK;
}
static OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime offset,
                           const OfxRangeD* range) {
  (void)to;
  (void)from;
  (void)offset;
  (void)range;
  return kOfxStatErrUnsupported;
}
static OfxStatus paramEditBegin(OfxParamSetHandle s, const char* name) {
  (void)s;
  (void)name;
  return kOfxStatOK;
}
static OfxStatus paramEditEnd(OfxParamSetHandle s) {
  (void)s;
  return kOfxStatOK;
}
static const OfxParameterSuiteV1 kParamSuite = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet,
    paramGetValue,    paramGetValueAtTime, paramUnsupported,       paramGetIntegral,
    paramSetValue,    paramUnsupported,    paramGetNumKeys,        paramGetKeyTime,
    paramGetKeyIndex, paramDeleteKey,      paramDeleteAllKeys,     paramCopy,
    paramEditBegin,   paramEditEnd};

/* Calls the function n times on the caller's thread, in index order, and returns when the last
   call is done. With n = 4 it gets (0, 4), (1, 4), (2, 4) and (3, 4). A worker that waited for a
   later one would hang, as that one starts only after it returns. */
static OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  for (unsigned int i = 0; i < n; ++i) func(i, n, arg);
  return kOfxStatOK;
}
static OfxStatus numCPUs(unsigned int* n) {
  *n = 1;
  return kOfxStatOK;
}
static OfxStatus threadIndex(unsigned int* i) {
  *i = 0;
  return kOfxStatOK;
}
static int isSpawnedThread(void) { return 0; }
/* The one byte is never read; it only gives each mutex a distinct address as its handle, which
   mutexDestroy frees. */
static OfxStatus mutexCreate(OfxMutexHandle* m, int count) {
  (void)count;
  *m = (OfxMutexHandle)malloc(1);
  return kOfxStatOK;
}
static OfxStatus mutexDestroy(const OfxMutexHandle m) {
  free(m);
  return kOfxStatOK;
}
/* Stands for lock, unlock and try-lock. It can do nothing only because multiThread never overlaps
   its calls; were that to change, these would have to become real locks. */
static OfxStatus mutexNothing(const OfxMutexHandle m) {
  (void)m;
  return kOfxStatOK;
}
static const OfxMultiThreadSuiteV1 kThreadSuite = {multiThread,     numCPUs,      threadIndex,
                                                   isSpawnedThread, mutexCreate,  mutexDestroy,
                                                   mutexNothing,    mutexNothing, mutexNothing};

static OfxStatus memoryAlloc(void* handle, size_t n, void** out) {
  (void)handle;
  *out = malloc(n);
  return *out != NULL ? kOfxStatOK : kOfxStatErrMemory;
}
static OfxStatus memoryFree(void* data) {
  free(data);
  return kOfxStatOK;
}
static const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

/* Messages go to stderr, so they do not mix with the one result line that main prints to stdout. */
static OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  (void)handle;
  (void)id;
  va_list args;
  va_start(args, format);
  fprintf(stderr, "plug-in %s: ", type);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  return kOfxStatOK;
}
static const OfxMessageSuiteV1 kMessageSuite = {message};

static PropSet gHostProps;

/* Knows version 1 of six suites and answers NULL for everything else, the interact suite included.
   That fits the zero flags for overlays and custom interacts in describeHost, which tell the
   plug-in that it will get no interact calls. */
static const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version) {
  (void)host;
  if (getenv("OLD_GLIBC_HOST_TRACE")) fprintf(stderr, "suite %s %d\n", name, version);
  if (version != 1) return NULL;
  if (strcmp(name, kOfxPropertySuite) == 0) return &kPropertySuite;
  if (strcmp(name, kOfxImageEffectSuite) == 0) return &kEffectSuite;
  if (strcmp(name, kOfxParameterSuite) == 0) return &kParamSuite;
  if (strcmp(name, kOfxMultiThreadSuite) == 0) return &kThreadSuite;
  if (strcmp(name, kOfxMemorySuite) == 0) return &kMemorySuite;
  if (strcmp(name, kOfxMessageSuite) == 0) return &kMessageSuite;
  return NULL;
}

/* Must run before the plug-in gets the host through setHost, as it may read these from then on. */
static void describeHost(PropSet* p) {
  const char* contexts[] = {kOfxImageEffectContextFilter};
  const char* depths[] = {kOfxBitDepthByte};
  const char* components[] = {kOfxImageComponentRGBA, kOfxImageComponentAlpha};
  putString(p, kOfxPropName, "old-glibc-host");
  putString(p, kOfxPropLabel, "old-glibc-host");
  putString(p, kOfxPropType, kOfxTypeImageEffectHost);
  putInt(p, kOfxImageEffectHostPropIsBackground, 1);
  putInt(p, kOfxImageEffectPropSupportsOverlays, 0);
  putInt(p, kOfxImageEffectPropSupportsMultiResolution, 1);
  putInt(p, kOfxImageEffectPropSupportsTiles, 1);
  putInt(p, kOfxImageEffectPropTemporalClipAccess, 0);
  putInt(p, kOfxImageEffectPropSupportsMultipleClipDepths, 0);
  putInt(p, kOfxImageEffectPropSupportsMultipleClipPARs, 0);
  putInt(p, kOfxImageEffectInstancePropSequentialRender, 0);
  putInt(p, kOfxParamHostPropSupportsCustomInteract, 0);
  putInt(p, kOfxParamHostPropSupportsStringAnimation, 0);
  putInt(p, kOfxParamHostPropSupportsChoiceAnimation, 0);
  putInt(p, kOfxParamHostPropSupportsBooleanAnimation, 0);
  putInt(p, kOfxParamHostPropSupportsCustomAnimation, 0);
  /* In OpenFX -1 means that the host sets no limit, though paramDefine here still stops at
     kMostParams. */
  putInt(p, kOfxParamHostPropMaxParameters, -1);
  setValues(p, kOfxImageEffectPropSupportedContexts, 's', 0, 1, contexts, 1);
  setValues(p, kOfxImageEffectPropSupportedPixelDepths, 's', 0, 1, depths, 1);
  setValues(p, kOfxImageEffectPropSupportedComponents, 's', 0, 2, components, 1);
}

/* Writes on top of the properties copied from the descriptor. The mapped and unmapped values are
   equal because this host converts neither depth, components nor frame rate. */
static void describeClipInstance(Clip* clip, int isOutput) {
  PropSet* p = &clip->props;
  const double range[2] = {0.0, 1.0};
  putInt(p, kOfxImageClipPropConnected, 1);
  putString(p, kOfxImageEffectPropPixelDepth, kOfxBitDepthByte);
  putString(p, kOfxImageClipPropUnmappedPixelDepth, kOfxBitDepthByte);
  putString(p, kOfxImageEffectPropComponents, kOfxImageComponentRGBA);
  putString(p, kOfxImageClipPropUnmappedComponents, kOfxImageComponentRGBA);
  putString(p, kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
  putDouble(p, kOfxImagePropPixelAspectRatio, 1.0);
  putString(p, kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
  putDouble(p, kOfxImageEffectPropFrameRate, 25.0);
  putDouble(p, kOfxImageEffectPropUnmappedFrameRate, 25.0);
  putDoubles(p, kOfxImageEffectPropFrameRange, 2, range);
  putDoubles(p, kOfxImageEffectPropUnmappedFrameRange, 2, range);
  putInt(p, kOfxImageClipPropContinuousSamples, 0);
  clip->pixels = isOutput ? gOutput : gSource;
}

/* The instance: the context descriptor's clips and parameters copied, the project around it. */
static Effect* makeInstance(Effect* descriptor) {
  Effect* instance = calloc(1, sizeof(Effect));
  PropSet* p = &instance->props;
  const double size[2] = {kWidth, kHeight};
  const double offset[2] = {0.0, 0.0};
  putString(p, kOfxPropType, kOfxTypeImageEffectInstance);
  putString(p, kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
  putDouble(p, kOfxImageEffectPropFrameRate, 25.0);
  putDouble(p, kOfxImageEffectPropProjectPixelAspectRatio, 1.0);
  putDouble(p, kOfxImageEffectInstancePropEffectDuration, 1.0);
  putDoubles(p, kOfxImageEffectPropProjectSize, 2, size);
  putDoubles(p, kOfxImageEffectPropProjectExtent, 2, size);
  putDoubles(p, kOfxImageEffectPropProjectOffset, 2, offset);
  putInt(p, kOfxPropIsInteractive, 0);
  putInt(p, kOfxImageEffectPropSupportsTiles, 1);
  /* Set to NULL rather than left out, so that a read before the plug-in has stored its own data
     finds the property and gets a null pointer instead of an error status. */
  propSetPointer((OfxPropertySetHandle)p, kOfxPropInstanceData, 0, NULL);
  /* The effect's own properties are not copied from the descriptor; this link is how the plug-in
     can reach them from the instance. */
  propSetPointer((OfxPropertySetHandle)p, kOfxImageEffectPropPluginHandle, 0, descriptor);
  copyProps(&instance->params.props, &descriptor->params.props);
  for (int i = 0; i < descriptor->params.n; ++i) {
    Param* from = descriptor->params.params[i];
    Param* param = calloc(1, sizeof(Param));
    param->type = copyText(from->type);
    copyProps(&param->props, &from->props);
    /* Has to follow copyProps, which brings along the descriptor's type and would overwrite this
       one. */
    putString(&param->props, kOfxPropType, kOfxTypeParameterInstance);
    /* Positions at the centre of the picture, as the command line starts them, and a radius
     * that fits so small a picture. */
    char* name = NULL;
    propGetString((OfxPropertySetHandle)&param->props, kOfxPropName, 0, &name);
    /* Written over the copied defaults, since writeDefault reads nothing else: 48 x 32 gives a
       centre of (24, 16). These numbers decide the output bytes, so changing them here also
       changes what a command-line render must be given to match. */
    if (strcmp(name, "center") == 0 || strcmp(name, "position") == 0) {
      const double centre[2] = {kWidth / 2.0, kHeight / 2.0};
      putDoubles(&param->props, kOfxParamPropDefault, 2, centre);
    } else if (strcmp(name, "radius") == 0) {
      putDouble(&param->props, kOfxParamPropDefault, 20.0);
    }
    instance->params.params[instance->params.n++] = param;
  }
  for (int i = 0; i < descriptor->nClips; ++i) {
    Clip* clip = calloc(1, sizeof(Clip));
    copyProps(&clip->props, &descriptor->clips[i]->props);
    char* name = NULL;
    propGetString((OfxPropertySetHandle)&clip->props, kOfxPropName, 0, &name);
    describeClipInstance(clip, strcmp(name, kOfxImageEffectOutputClipName) == 0);
    /* No check against the limit is needed, as the descriptor's array has the same size and has
       already passed it. */
    instance->clips[instance->nClips++] = clip;
  }
  return instance;
}

/* kOfxStatReplyDefault counts as success: it means the plug-in left the action to the host's
   default. Returning 1 on failure lets main chain actions with ||, so no later action is sent
   after one that failed. */
static int failed(const char* action, OfxStatus status) {
  if (status == kOfxStatOK || status == kOfxStatReplyDefault) return 0;
  fprintf(stderr, "%s answered %d\n", action, status);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s BUNDLE_BINARY OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves every function at once, so one that the running glibc lacks fails here with
     a readable message instead of at its first call in the middle of a render. */
  void* bundle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!bundle) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  OfxPlugin* (*get)(int) = (OfxPlugin * (*)(int)) dlsym(bundle, "OfxGetPlugin");
  /* Takes the first plug-in of the binary and ignores any others. */
  OfxPlugin* plugin = get != NULL ? get(0) : NULL;
  if (plugin == NULL) {
    fprintf(stderr, "no plug-in record\n");
    return 1;
  }
  describeHost(&gHostProps);
  /* Lives until main returns and so outlasts the unload action, in case the plug-in keeps the
     pointer it is given here. */
  OfxHost host = {(OfxPropertySetHandle)&gHostProps, fetchSuite};
  plugin->setHost(&host);

  /* Static for the zeroed start that makes every set and list in them empty. */
  static Effect descriptor, inContext;
  putString(&descriptor.props, kOfxPropType, kOfxTypeImageEffect);
  putNoStrings(&descriptor.props, kOfxImageEffectPropSupportedContexts);
  putNoStrings(&descriptor.props, kOfxImageEffectPropSupportedPixelDepths);
  putString(&inContext.props, kOfxPropType, kOfxTypeImageEffect);
  static PropSet contextArgs;
  putString(&contextArgs, kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
  if (failed("load", plugin->mainEntry(kOfxActionLoad, NULL, NULL, NULL)) ||
      failed("describe", plugin->mainEntry(kOfxActionDescribe, &descriptor, NULL, NULL))) {
    return 1;
  }
  /* The context descriptor starts from what the plug-in declared in describe, so this has to come
     after that action and before describe in context. */
  copyProps(&inContext.props, &descriptor.props);
  if (failed("describe in context",
             plugin->mainEntry(kOfxImageEffectActionDescribeInContext, &inContext,
                               (OfxPropertySetHandle)&contextArgs, NULL))) {
    return 1;
  }

  /* A source with something in every channel: the spiral must show it. */
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* px = &gSource[(y * kWidth + x) * 4];
      /* Integer ramps that reach both ends: x = 0 gives 0, x = 24 gives 130 and x = 47 gives 255. */
      px[0] = (unsigned char)(x * 255 / (kWidth - 1));
      px[1] = (unsigned char)(y * 255 / (kHeight - 1));
      /* Wraps at 256 to make a fine pattern: x = 40, y = 3 gives 43 * 8 = 344, stored as 88. */
      px[2] = (unsigned char)((x ^ y) * 8);
      /* Opaque everywhere, so the colours need no scaling to be the premultiplied values that the
         clips announce. */
      px[3] = 255;
    }
  }
  memset(gOutput, 0, sizeof gOutput);
  /* Only now, since the clips and parameters it copies exist once describe in context has
     succeeded. */
  Effect* instance = makeInstance(&inContext);
  if (failed("create instance",
             plugin->mainEntry(kOfxActionCreateInstance, instance, NULL, NULL))) {
    return 1;
  }
  static PropSet renderArgs;
  /* The full frame in one call, so the bytes do not depend on how a host would split it into
     tiles. */
  const int window[4] = {0, 0, kWidth, kHeight};
  const double scale[2] = {1.0, 1.0};
  putDouble(&renderArgs, kOfxPropTime, 0.0);
  putString(&renderArgs, kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
  setValues(&renderArgs, kOfxImageEffectPropRenderWindow, 'i', 0, 4, window, 1);
  putDoubles(&renderArgs, kOfxImageEffectPropRenderScale, 2, scale);
  putInt(&renderArgs, kOfxImageEffectPropSequentialRenderStatus, 0);
  putInt(&renderArgs, kOfxImageEffectPropInteractiveRenderStatus, 0);
  putInt(&renderArgs, kOfxImageEffectPropRenderQualityDraft, 0);
  /* The chain also sends destroy and unload before the picture is judged, so a failure in either
     means that no file is written. gOutput belongs to the host and is still intact afterwards. */
  if (failed("render", plugin->mainEntry(kOfxImageEffectActionRender, instance,
                                         (OfxPropertySetHandle)&renderArgs, NULL)) ||
      failed("destroy instance",
             plugin->mainEntry(kOfxActionDestroyInstance, instance, NULL, NULL)) ||
      failed("unload", plugin->mainEntry(kOfxActionUnload, NULL, NULL, NULL))) {
    return 1;
  }
  /* A picture, not a cleared frame: the spiral shows the source's gradients. */
  int seen[256] = {0}, distinct = 0;
  /* Counts a value the first time it is seen: bytes 5, 5, 9 give 2. A cleared frame gives 1 and a
     single flat RGBA colour at most 4, both far below the limit of 64. */
  for (size_t i = 0; i < sizeof gOutput; ++i) distinct += seen[gOutput[i]]++ == 0;
  if (distinct < 64) {
    fprintf(stderr, "the output holds only %d different sample values\n", distinct);
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  /* The result of fclose counts too, because buffered bytes may reach the disk only then and a
     full disk would show up no earlier. */
  if (out == NULL || fwrite(gOutput, 1, sizeof gOutput, out) != sizeof gOutput ||
      fclose(out) != 0) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  /* Printed before dlclose, because the identifier is text inside the bundle and is gone once that
     is unmapped. */
  printf("%s rendered %d x %d\n", plugin->pluginIdentifier, kWidth, kHeight);
  if (dlclose(bundle) != 0) {
    fprintf(stderr, "dlclose: %s\n", dlerror());
    return 1;
  }
  return 0;
}
