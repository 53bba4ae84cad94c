/* The grammar of OpenTL project and track files, as the OpenTL reader accepts it.
   LALR(1); a syntax error ends the parse with TL_ErrorStruct ("parse error" and the line). */
%define api.pure full
%define api.prefix {otl_yy}
%define api.token.prefix {TOK_}
%define api.value.type {OpenTlToken}
%param {OpenTlParse& p}
%token-table

%code requires {
#include "formats/opentl/OpenTlParse.h"
}

%code top {
#include <cstdlib>
#include <cstring>
#include <string>
}

%code {
#include "base/Log.h"
#include "formats/adl/StringAllocator.h"
#include "formats/opentl/OpenTLBisonReader.h"

int otl_scan(OpenTlToken* lval, void* scanner);

namespace {

int otl_yylex(OpenTlToken* lval, OpenTlParse& p) { return otl_scan(lval, p.scanner); }
void otl_yyerror(OpenTlParse& p, const char* message) {
  // The grammar's stacks stop at YYMAXDEPTH entries; bison calls that "memory exhausted".
  if (std::strcmp(message, "memory exhausted") == 0) p.Fail("parser stack overflow");
  p.Fail("parse error");
}

OpenTLBisonReader& R(OpenTlParse& p) { return *p.reader; }
double Real(const OpenTlToken& t) { return t.text[0] != 0 ? std::strtod(t.text, nullptr) : double(t.integer); }

}  // namespace

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYSTACK_ALLOC(bytes) p.StackAlloc(bytes)
#define YYSTACK_ALLOC_MAXIMUM (size_t(1) << 24)
}

%token FILE VLTY VLNM DSNM TKNM STTM EDLS EVNT EDNM EDPT EDLN RULN RUOF RUSH RDLN RDOF RDSH INGN FNGN EVMU DSOF SNTY EVDS GNLS GNEV GNPT GNLV MULS MUEV MUPT MULV PJNM SMRT FRRT TKLS TRAK SASI TKIN TKOI TKDS TKSQ PUSQ MKLS MARK MKNB MKPT MKNM
%token INT FLT STR IDENT

%start File

%%

File: Start Body '#' { YYACCEPT; } ;
Start: %empty { p.line = 1; p.pool.Reset(); p.projectFile = false; } ;
Body
  : TrackFileItems { LogMessage("--Bison - EDL file complete.\n"); }
  | ProjectFile { LogMessage("--Bison - PROJECT file complete.\n"); }
  ;

mark: %empty { $$.integer = int64_t(p.pool.GetMark()); } ;

/* Project file ----------------------------------------------------------------------- */
ProjectFile: mark ProjectName { p.pool.Release(uint32_t($1.integer)); } ProjectItems ;
ProjectName: PJNM StringArg {
      LogMessage("--Bison - Parsing project file %s\n", $2.text);
      R(p).SetProjectName($2.text);
      p.projectFile = true;
    }
  ;
ProjectItems: ProjectItem | ProjectItems ProjectItem ;
ProjectItem
  : mark HeaderProperty { p.pool.Release(uint32_t($1.integer)); }
  | TrackList
  | MarkerList
  ;
HeaderProperty
  : SMRT IntArg { R(p).SetSampleRateCode($2.integer); }
  | FRRT IntArg { R(p).SetFrameRateCode($2.integer); }
  | SoundType { R(p).SetSoundType($1.text); }
  | SASI IntArg { R(p).SetSampleSize($2.integer); LogMessage("SASI_SampleSizeinBytes: %d\n", int($2.integer)); }
  | PUSQ IntArg { R(p).SetPunchSequence($2.integer); LogMessage("PUSQ_PunchSequence: %d\n", int($2.integer)); }
  | TKSQ IntArg { R(p).SetTrackSequence($2.integer); LogMessage("TKSQ_TrackSequence: %d\n", int($2.integer)); }
  | UnknownProperty
  ;

TrackList: TKLS { LogMessage("Track List\n"); } '{' Tracks '}' {
      p.projectFile = false;
      LogMessage("--Bison - Track list completed.\n");
    }
  ;
Tracks: Track | Tracks Track ;
Track: mark TRAK { R(p).BeginTrack(); } '{' TrackProperties '}' { p.pool.Release(uint32_t($1.integer)); } ;
TrackProperties: %empty | TrackProperties TrackProperty ;
TrackProperty
  : TKIN IntArg { R(p).SetTrackIndex($2.integer); LogMessage("TKIN_TrackIndex: %d\n", int($2.integer)); }
  | TKOI IntArg { R(p).SetTrackOriginIndex($2.integer); LogMessage("m_TKOI_TrackOrigIndex: %d\n", int($2.integer)); }
  | TKDS '{' DataSetItems '}' { LogMessage("--Bison - Finished Parsing a track file\n"); }
  | TrackName
  | UnknownProperty
  ;
DataSetItems: DataSetItem | DataSetItems DataSetItem ;
DataSetItem: FileBlock | UnknownProperty ;

MarkerList: MKLS '{' Markers '}' ;
Markers: %empty | Markers Marker ;
Marker: mark MARK { LogMessage("Marker found\n"); p.marker = OpenTlMarkerRecord(); } '{' MarkerProperties '}' {
      R(p).AddMarker(p.marker);
      p.marker = OpenTlMarkerRecord();
      p.pool.Release(uint32_t($1.integer));
    }
  ;
MarkerProperties: %empty | MarkerProperties MarkerProperty ;
MarkerProperty
  : MKNB IntArg { p.marker.number = $2.integer; }
  | MKPT IntArg { p.marker.point = $2.integer; }
  | MKNM StringArg { p.marker.name = $2.text; }
  | UnknownProperty
  ;

/* Track file ------------------------------------------------------------------------- */
TrackFileItems: TrackFileItem | TrackFileItems TrackFileItem ;
TrackFileItem
  : mark TrackName { p.pool.Release(uint32_t($1.integer)); }
  | mark StartTime { p.pool.Release(uint32_t($1.integer)); }
  | GainList
  | MuteList
  | EditList
  | mark UnknownProperty { p.pool.Release(uint32_t($1.integer)); }
  ;
TrackName: TKNM StringArg { R(p).SetTrackName($2.text); } ;
StartTime: STTM IntArg { R(p).SetStartTime($2.integer); } ;

EditList: EDLS '{' Events '}' { LogMessage("--Bison - Event list completed.\n"); } ;
Events
  : %empty
  | Events mark Event { p.pool.Release(uint32_t($2.integer)); LogMessage("--Bison - event completed\n"); }
  ;
Event: EVNT { p.event = OpenTlEventRecord(); } '{' EventProperties '}' {
      R(p).AddEvent(p.event);
      p.event = OpenTlEventRecord();
    }
  ;
EventProperties: %empty | EventProperties EventProperty ;
EventProperty
  : EDNM StringArg { p.event.name = $2.text; }
  | EDPT IntArg { p.event.editPoint = $2.integer; }
  | EDLN IntArg { p.event.editLength = $2.integer; }
  | RULN IntArg { p.event.rampUpLength = $2.integer; }
  | RUOF IntArg { p.event.rampUpOffset = $2.integer; }
  | RUSH IntArg { p.event.rampUpShape = $2.integer; }
  | RDLN IntArg { p.event.rampDownLength = $2.integer; }
  | RDOF IntArg { p.event.rampDownOffset = $2.integer; }
  | RDSH IntArg { p.event.rampDownShape = $2.integer; }
  | INGN FloatArg { p.event.initialGain = Real($2); }
  | FNGN FloatArg { p.event.finalGain = Real($2); }
  | EVMU IntArg { p.event.muted = $2.integer; }
  | DSOF IntArg { p.event.dataSetOffset = $2.integer; }
  | EVDS '{' EventDataSet '}'
  | SoundType { p.event.soundType = $1.text; }
  | UnknownProperty
  ;
EventDataSet: EventDataSetItem | EventDataSet EventDataSetItem ;
EventDataSetItem: FileBlock { p.event.file = p.file; } | UnknownProperty ;

FileBlock: FILE { p.file = OpenTlFileRecord(); } '{' FileProperties '}' {
      if (p.projectFile) R(p).SetTrackFile(p.file);
    }
  ;
FileProperties: %empty | FileProperties FileProperty ;
FileProperty
  : VLTY StringArg { p.file.volumeType = $2.text; }
  | VLNM StringArg { p.file.volumeName = $2.text; }
  | DSNM StringArg { p.file.dataSetName = $2.text; }
  | UnknownProperty
  ;

/* Gain and mute lists: read and not used --------------------------------------------- */
GainList: GNLS '{' GainEvents '}' { LogMessage("--Bison - Gain list completed.\n"); } ;
GainEvents: %empty | GainEvents GainEvent ;
GainEvent: GNEV mark '{' { LogMessage("m_GainEvent\n"); } GainProperties '}' { p.pool.Release(uint32_t($2.integer)); } ;
GainProperties: %empty | GainProperties GainProperty ;
GainProperty
  : GNPT IntArg { LogMessage("   m_ulGNPT_GainPoint: %d\n", int($2.integer)); }
  | GNLV FloatArg { LogMessage("   m_fGNLV_GainLevel: %f\n", Real($2)); }
  ;
MuteList: MULS '{' MuteEvents '}' { LogMessage("--Bison - Mute list completed\n"); } ;
MuteEvents: %empty | MuteEvents MuteEvent ;
MuteEvent: MUEV mark '{' { LogMessage("m_MuteEvent\n"); } MuteProperties '}' { p.pool.Release(uint32_t($2.integer)); } ;
MuteProperties: %empty | MuteProperties MuteProperty ;
MuteProperty
  : MUPT IntArg { LogMessage("   m_ulMUPT_MutePoint: %d\n", int($2.integer)); }
  | MULV IntArg { LogMessage("   m_bMULV_Mute: %d\n", int($2.integer)); }
  ;

/* Values ----------------------------------------------------------------------------- */
SoundType: SNTY StringArg { $$ = $2; } ;
IntArg: '(' INT ')' { $$ = $2; } ;
StringArg: '(' STR ')' { $$ = $2; } ;
/* A whole number where a float belongs is taken as that number. */
FloatArg: '(' FLT ')' { $$ = $2; } | '(' INT ')' { $$ = $2; $$.text = ""; } ;

/* Unknown properties and blocks: skipped ---------------------------------------------- */
UnknownProperty
  : IDENT '(' Value ')' { LogMessage("Tossing unknown Attribute\n"); }
  | IDENT '{' UnknownItems '}' { LogMessage("Throwing Away an unknown Complex Prop!\n"); }
  ;
Value: STR | FLT | INT ;
/* Right-recursive: a block nested deeper than the stack holds is refused. */
UnknownItems: UnknownItem | UnknownItem UnknownItems ;
UnknownItem: AnyWord '(' Value ')' | AnyWord '{' UnknownItems '}' ;
AnyWord: FILE | VLTY | VLNM | DSNM | TKNM | STTM | EDLS | EVNT | EDNM | EDPT | EDLN | RULN | RUOF | RUSH | RDLN | RDOF | RDSH | INGN | FNGN | EVMU | DSOF | SNTY | EVDS | GNLS | GNEV | GNPT | GNLV | MULS | MUEV | MUPT | MULV | INT | FLT | STR | IDENT ;

%%

void OpenTlParse::Parse() {
  if (reader == nullptr) Fail("no reader");
  if (otl_yyparse(*this) != 0) Fail("parse error");
}

const char* OpenTlParse::TokenName(int token) {
  if (token == 0) return "end of file";
  return yytname[YYTRANSLATE(token)];
}

void* OpenTlParse::StackAlloc(size_t bytes) {
  m_stacks.push_back(std::make_unique<char[]>(bytes));
  return m_stacks.back().get();
}
