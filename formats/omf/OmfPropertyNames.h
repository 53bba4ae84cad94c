// The global names of the OMF properties and types the program reads and writes.
// docs/omf-properties.md maps the toolkit's property numbers to these names.
#pragma once

// OMF 2.x
inline constexpr const char* kOmfObjClass = "OMFI:OOBJ:ObjClass";            // every object's class
inline constexpr const char* kOmfHeadCompositionMobs = "OMFI:HEAD:CompositionMobs";  // 157
inline constexpr const char* kOmfHeadMobs = "OMFI:HEAD:Mobs";
inline constexpr const char* kOmfHeadMediaData = "OMFI:HEAD:MediaData";
inline constexpr const char* kOmfHeadPrimaryMobs = "OMFI:HEAD:PrimaryMobs";
inline constexpr const char* kOmfMobName = "OMFI:MOBJ:Name";                  // 71
inline constexpr const char* kOmfMobId = "OMFI:MOBJ:MobID";
inline constexpr const char* kOmfMobCreationTime = "OMFI:MOBJ:CreationTime";  // 67
inline constexpr const char* kOmfMobLastModified = "OMFI:MOBJ:LastModified";  // 73
inline constexpr const char* kOmfMobAppCode = "OMFI:MOBJ:AppCode";
inline constexpr const char* kOmfMobSlots = "OMFI:MOBJ:Slots";

// OMF 1.x
inline constexpr const char* kOmf1ObjId = "OMFI:ObjID";                         // every object's class
inline constexpr const char* kOmf1HeadCompositionMobs = "OMFI:CompositionMobs";  // 49: composition and master mobs
inline constexpr const char* kOmf1HeadSourceMobs = "OMFI:SourceMobs";            // file, tape and film mobs
inline constexpr const char* kOmf1HeadMediaData = "OMFI:MediaData";              // media data by file mob id
inline constexpr const char* kOmf1ObjectSpine = "OMFI:ObjectSpine";              // every mob and media data
inline constexpr const char* kOmf1Name = "OMFI:CPNT:Name";                        // 26
inline constexpr const char* kOmf1TrackKind = "OMFI:CPNT:TrackKind";              // 24
inline constexpr const char* kOmf1UsageCode = "OMFI:MOBJ:UsageCode";              // 68
inline constexpr const char* kOmf1PhysicalMedia = "OMFI:MOBJ:PhysicalMedia";      // 70
inline constexpr const char* kOmf1StartPosition = "OMFI:MOBJ:StartPosition";      // 116

// Types
inline constexpr const char* kOmfTypeInt32 = "omfi:Int32";
inline constexpr const char* kOmfTypeString = "omfi:String";
inline constexpr const char* kOmfTypeUID = "omfi:UID";
inline constexpr const char* kOmfTypeTimeStamp = "omfi:TimeStamp";
inline constexpr const char* kOmfTypeUsageCode = "omfi:UsageCodeType";  // 1.x data type 23
inline constexpr const char* kOmfTypeBoolean = "omfi:Boolean";           // 1.x data type 12
