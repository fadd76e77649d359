// Readers that turn the host's option and document objects into the job model.
#pragma once

#include <jni.h>

namespace TervanePDLComposer::PrintOptionAttribute {
class PrintOptionSet;
}
namespace TervanePDLComposer::PageData {
class DocumentSet;
}

// Each reader answers false when a text of the host objects holds U+0000: the job must be
// refused, since the text would be cut short.

// Fills the set from the options object's `datas` list; receiver is not used.
bool GetPrintAttributes(JNIEnv* env, jobject receiver, jobject options,
                        TervanePDLComposer::PrintOptionAttribute::PrintOptionSet& set);
// Fills the set from a host PageSet.
bool GetPrintData(JNIEnv* env, jobject receiver, jobject pageSet,
                  TervanePDLComposer::PageData::DocumentSet* set);
// Fills the set from a host DirectPrintDocSet.
bool GetDirectPrintData(JNIEnv* env, jobject receiver, jobject docSet,
                        TervanePDLComposer::PageData::DocumentSet* set);
