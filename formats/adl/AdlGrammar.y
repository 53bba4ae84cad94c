/* The grammar of AES31 audio decision lists (AES31-3), as the ADL reader accepts it.
   LALR(1); errors end the parse with AES31_ErrorStruct (message and line). */
%define api.pure full
%define api.prefix {adl_yy}
%define api.token.prefix {TOK_}
%define api.value.type {AdlToken}
%define parse.error custom
%param {AdlParse& p}

%code requires {
#include "formats/adl/AdlParse.h"
}

%code top {
#include <cstdlib>
#include <cstring>
#include <string>
}

%code {
#include "base/Log.h"
#include "formats/adl/AES31BisonReader.h"
#include "formats/adl/StringAllocator.h"

int adl_scan(AdlToken* lval, void* scanner);

namespace {

int adl_yylex(AdlToken* lval, AdlParse& p) { return adl_scan(lval, p.scanner); }
void adl_yyerror(AdlParse& p, const char* message) {
  // The grammar's stacks stop at YYMAXDEPTH entries; bison calls that "memory exhausted".
  if (std::strcmp(message, "memory exhausted") == 0) p.Fail("parser stack overflow");
  p.Fail(message);
}

double Number(const char* text) { return text[0] == '_' ? 0.0 : std::strtod(text, nullptr); }

/* A channel range "a~b" or "a-b": a + 1024 x b, or a alone. */
int32_t ChannelRange(const char* text) {
  long a = std::strtol(text, nullptr, 10);
  long b = -1;
  const char* tilde = std::strpbrk(text + (text[0] == '-' ? 1 : 0), "~-");
  if (tilde != nullptr) b = std::strtol(tilde + 1, nullptr, 10);
  if (a < 0 || a > 1023) a = a < 0 ? 0 : 1023;
  if (b != -1 && (b < 0 || b > 1023)) b = b < 0 ? 0 : 1023;
  return int32_t(b != -1 ? a + 1024 * b : a);
}

void StoreChannels(int32_t value, int32_t& first, int32_t& last) {
  first = value % 1024;
  last = value / 1024;
  if (last == 0) last = first;
}

AES31BisonReader& R(AdlParse& p) { return *p.reader; }

}  // namespace

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYSTACK_ALLOC(bytes) p.StackAlloc(bytes)
#define YYSTACK_ALLOC_MAXIMUM (size_t(1) << 24)
}

%token BEGIN_ADL END_ADL BEGIN_VERSION END_VERSION BEGIN_PROJECT END_PROJECT
%token BEGIN_SYSTEM END_SYSTEM BEGIN_SEQUENCE END_SEQUENCE BEGIN_TRACKLIST END_TRACKLIST
%token BEGIN_SOURCE_INDEX END_SOURCE_INDEX BEGIN_EVENT_LIST END_EVENT_LIST
%token BEGIN_NUENDO_CUELIST END_NUENDO_CUELIST FADER_EVENTS_START FADER_EVENTS_END
%token MUTE_EVENTS_START MUTE_EVENTS_END PAN_EVENTS_START PAN_EVENTS_END
%token ADL_ID ADL_UID VER_ADL_VERSION VER_CREATOR VER_CRTR
%token PROJ_TITLE PROJ_ORIGINATOR PROJ_CREATE_DATE PROJ_NOTES PROJ_CLIENT_DATA
%token SYS_SRC_OFFSET SYS_BIT_DEPTH SYS_AUD_CODEC SYS_XFADE_LEN SYS_GAIN
%token SEQ_TITLE SEQ_DESCRIPT SEQ_SAMPLE_RATE SEQ_FRAME_RATE SEQ_ADL_LEVEL SEQ_CLEAN SEQ_SORT
%token SEQ_MULTICHAN SEQ_DEST_START
%token TRACK VTRACK SOURCE_INDEX SOURCE_FILE SOURCE_TAPE SOURCE_EMBEDDED
%token ENTRY CUT SILENCE AUXILIARY VIDEO INFADE OUTFADE XFADE GAIN REM
%token FADER_POINT MUTE_POINT PAN_POINT
%token FS_RATE BIT_DEPTH N_CHANNELS BYTE_ORDER FILE_OFFSET TRUESym FALSESym
%token INTEGER FLOATINGPT STRING STRING2 DEFAULT

%start Init
/* A word after a fade's third parameter or after an unknown keyword's value is taken as
   one more value of it, not as the next unknown keyword. */
%expect 2

%%

Init: Init_File AES31_file ;

Init_File: %empty { p.line = 1; p.pool.Reset(); } ;

AES31_file
  : Is_AES31 Proj_Props END_ADL {
      LogMessage("\n\nEnd of AES31 File\n");
      p.pool.Free();
      YYACCEPT;
    }
  | %empty {
      LogMessage("Not a AES31 File\n");
      p.Fail("Not a AES31 File\n");
    }
  ;

Is_AES31: BEGIN_ADL { p.isAes31 = true; LogMessage("---- AES31 File ----\n"); } ;

strmark: %empty { $$.integer = int32_t(p.pool.GetMark()); } ;
strrelease: %empty { } ;

Proj_Props: Proj_Prop | Proj_Props Proj_Prop ;

Proj_Prop
  : strmark Prog_Version strrelease { p.pool.Release(uint32_t($1.integer)); }
  | strmark Prog_HeaderDetails strrelease { p.pool.Release(uint32_t($1.integer)); }
  | strmark System_Details strrelease { p.pool.Release(uint32_t($1.integer)); }
  | strmark Sequence_Details strrelease { p.pool.Release(uint32_t($1.integer)); }
  | strmark Track_List strrelease { p.pool.Release(uint32_t($1.integer)); }
  | Source_Index
  | Event_List
  | Fader_List
  | Mute_List
  | Pan_List
  | NuendoCue_List
  | unknown_prop
  ;

/* Version ---------------------------------------------------------------------------- */
Prog_Version: BEGIN_VERSION { LogMessage("Version Header"); } Version_Props { LogMessage("End of Version Header\n"); } END_VERSION ;
Version_Props: Version_Prop | Version_Props Version_Prop ;
Version_Prop
  : ADL_ID STRING { R(p).SetHeaderText(AES31BisonReader::kUniversalId, $2.text); }
  | ADL_ID INTEGER { R(p).SetHeaderText(AES31BisonReader::kUniversalId, $2.text); }
  | ADL_UID STRING2 { R(p).SetHeaderText(AES31BisonReader::kUniqueId, $2.text); }
  | VER_ADL_VERSION EDML_field { R(p).SetHeaderText(AES31BisonReader::kFormatVersion, $2.text); }
  | VER_CREATOR STRING { R(p).SetHeaderText(AES31BisonReader::kCreator, $2.text); }
  | VER_CRTR EDML_field { R(p).SetHeaderText(AES31BisonReader::kCreatorVersion, $2.text); }
  | unknown_prop
  ;
EDML_field: STRING | STRING2 | FLOATINGPT ;

/* Project ---------------------------------------------------------------------------- */
Prog_HeaderDetails: BEGIN_PROJECT { LogMessage("Project Header"); } Proj_HeaderProps { LogMessage("End of Project Header\n"); } END_PROJECT ;
Proj_HeaderProps: Proj_HeaderProp | Proj_HeaderProps Proj_HeaderProp ;
Proj_HeaderProp
  : PROJ_TITLE STRING { R(p).SetProjectTitle($2.text); }
  | PROJ_ORIGINATOR STRING { R(p).SetHeaderText(AES31BisonReader::kOriginator, $2.text); }
  | PROJ_CREATE_DATE STRING2 { R(p).SetHeaderText(AES31BisonReader::kCreationDate, $2.text); }
  | PROJ_NOTES stringType { R(p).SetProjectNotes($2.text); }
  | PROJ_CLIENT_DATA stringType { R(p).SetHeaderText(AES31BisonReader::kClientData, $2.text); }
  | unknown_prop
  ;

/* System ----------------------------------------------------------------------------- */
System_Details: BEGIN_SYSTEM { LogMessage("System Header"); } System_Props { LogMessage("End of System Header\n"); } END_SYSTEM ;
System_Props: System_Prop | System_Props System_Prop ;
System_Prop
  : SYS_SRC_OFFSET STRING2 { R(p).SetSourceOffset($2.text); }
  | SYS_SRC_OFFSET INTEGER { R(p).SetSourceOffset(""); }
  | SYS_BIT_DEPTH INTEGER { R(p).SetHeaderNumber(AES31BisonReader::kBitDepth, $2.integer); }
  | SYS_AUD_CODEC stringType { R(p).SetHeaderText(AES31BisonReader::kCodec, $2.text); }
  | SYS_XFADE_LEN INTEGER { R(p).SetHeaderNumber(AES31BisonReader::kCrossfadeLength, $2.integer); }
  | SYS_XFADE_LEN STRING2 { R(p).SetHeaderText(AES31BisonReader::kCrossfadeLengthText, $2.text); }
  | SYS_GAIN FLOATINGPT { R(p).SetSystemGain(float(Number($2.text))); }
  | unknown_prop
  ;

/* Sequence --------------------------------------------------------------------------- */
Sequence_Details: BEGIN_SEQUENCE { LogMessage("Sequence Header"); } Sequence_Props { LogMessage("End of Sequence Header\n"); } END_SEQUENCE ;
Sequence_Props: Sequence_Prop | Sequence_Props Sequence_Prop ;
Sequence_Prop
  : SEQ_TITLE STRING { R(p).SetHeaderText(AES31BisonReader::kSequenceTitle, $2.text); }
  | SEQ_DESCRIPT STRING { R(p).SetHeaderText(AES31BisonReader::kDescription, $2.text); }
  | SEQ_SAMPLE_RATE STRING2 {
      R(p).SetHeaderText(AES31BisonReader::kSampleRateName, $2.text);
      LogMessage("\tSeq_Sample_Rate: %s", $2.text);
    }
  | SEQ_FRAME_RATE INTEGER {
      R(p).SetHeaderNumber(AES31BisonReader::kSequenceFrameRate, $2.integer);
      LogMessage("\tSeq_Frame_Rate: %d", $2.integer);
    }
  | SEQ_ADL_LEVEL INTEGER { R(p).SetHeaderNumber(AES31BisonReader::kAdlLevel, $2.integer); }
  | SEQ_CLEAN bool_value { R(p).SetHeaderNumber(AES31BisonReader::kClean, $2.integer); }
  | SEQ_SORT INTEGER { R(p).SetHeaderNumber(AES31BisonReader::kSort, $2.integer); }
  | SEQ_MULTICHAN bool_value { R(p).SetHeaderNumber(AES31BisonReader::kMultichannel, $2.integer); }
  | SEQ_DEST_START STRING2 { R(p).SetDestinationStart($2.text); }
  | unknown_prop
  ;

/* Tracks ----------------------------------------------------------------------------- */
Track_List: BEGIN_TRACKLIST List_Tracks { LogMessage("End of Track_List\n"); } END_TRACKLIST ;
List_Tracks: Track | List_Tracks Track ;
Track
  : TRACK INTEGER STRING { R(p).AddTrack(false, $2.integer, $3.text); }
  | TRACK INTEGER { R(p).AddTrack(false, $2.integer, ""); }
  | VTRACK INTEGER STRING { R(p).AddTrack(true, $2.integer, $3.text); }
  | VTRACK INTEGER { R(p).AddTrack(true, $2.integer, ""); }
  ;

/* Sources ---------------------------------------------------------------------------- */
Source_Index: BEGIN_SOURCE_INDEX { R(p).SetProgressText(u"Adding sources"); } List_Sources { LogMessage("End of Source_Index\n"); } END_SOURCE_INDEX ;
List_Sources: Source | List_Sources Source ;
Source
  : strmark SOURCE_INDEX INTEGER { p.source = AdlSourceRecord(); p.source.index = $3.integer; }
    SourceTypes { R(p).AddSource(p.source); } strrelease { p.pool.Release(uint32_t($1.integer)); }
  ;
SourceTypes: Source_File | SourceTypes Source_File ;
Source_File
  : SOURCE_FILE fileType { p.source.file = true; }
  | SOURCE_FILE fileType RemSampleRate RemBitDepth RemNumChannels RemByteOrder RemFileOffset {
      p.source.file = true;
      p.source.hasFormat = true;
    }
  | SOURCE_TAPE tapeType { p.source.tape = true; }
  | SOURCE_EMBEDDED fileType { p.source.embedded = true; }
  | unknown_prop
  ;
fileType: stringType fileUID stringType stringType stringType stringType {
      p.source.url = $1.text;
      p.source.uid = $2.text;
      p.source.in = $3.text;
      p.source.length = $4.text;
      p.source.description = $5.text;
      p.source.code = $6.text;
    }
  ;
fileUID: stringType | INTEGER ;
RemSampleRate: REM FS_RATE STRING2 { p.source.sampleRate = $3.text; } ;
RemBitDepth: REM BIT_DEPTH INTEGER { p.source.bitDepth = $3.integer; } ;
RemNumChannels: REM N_CHANNELS INTEGER { p.source.channels = $3.integer; } ;
RemByteOrder: REM BYTE_ORDER STRING2 { p.source.byteOrder = $3.text; } ;
RemFileOffset: REM FILE_OFFSET INTEGER { p.source.fileOffset = $3.integer; } ;
tapeType: stringType STRING2 STRING2 tapeChannel tapeChannel {
      p.source.tapeName = $1.text;
      p.source.tapeOrigin = $2.text;
      p.source.fileOrigin = $3.text;
      p.source.tapeChannel = $4.integer;
      p.source.fileChannel = $5.integer;
    }
  ;
tapeChannel: INTEGER | STRING2 { $$.integer = int32_t(std::strtol($1.text, nullptr, 10)); } ;

/* Fader, mute and pan lists ---------------------------------------------------------- */
Fader_List: FADER_EVENTS_START { LogMessage("\n\n--- Fader List ---\n"); } FaderList_Entries { LogMessage("End of Fader list\n"); } FADER_EVENTS_END ;
FaderList_Entries: FaderEntry | FaderList_Entries FaderEntry ;
FaderEntry
  : strmark FADER_POINT INTEGER INTEGER STRING2 floatOrDefault strrelease {
      LogMessage("Unsupported fader entry for track %d", $3.integer);
      p.pool.Release(uint32_t($1.integer));
    }
  | strmark FADER_POINT INTEGER STRING2 floatOrDefault strrelease { p.pool.Release(uint32_t($1.integer)); }
  ;
Mute_List: MUTE_EVENTS_START { LogMessage("\n\n--- Mute List ---\n"); } MuteList_Entries { LogMessage("End of Mute list\n"); } MUTE_EVENTS_END ;
MuteList_Entries: MuteEntry | MuteList_Entries MuteEntry ;
MuteEntry: strmark MUTE_POINT INTEGER STRING2 stringType strrelease { p.pool.Release(uint32_t($1.integer)); } ;
Pan_List: PAN_EVENTS_START { LogMessage("\n\n--- Pan List ---\n"); } PanList_Entries { LogMessage("End of Pan list\n"); } PAN_EVENTS_END ;
PanList_Entries: PanEntry | PanList_Entries PanEntry ;
PanEntry: strmark PAN_POINT INTEGER STRING2 PanLevels strrelease { p.pool.Release(uint32_t($1.integer)); } ;
PanLevels: INTEGER | INTEGER INTEGER | FLOATINGPT | FLOATINGPT FLOATINGPT ;

/* Events ----------------------------------------------------------------------------- */
Event_List: BEGIN_EVENT_LIST { R(p).SetProgressText(u"Adding Clips"); } List_Entries { LogMessage("End of Event_List\n"); } END_EVENT_LIST ;
List_Entries: Entry | List_Entries Entry ;
Entry
  : strmark ENTRY INTEGER { R(p).BeginEntry($3.integer); } Entry_Type Event_Modifiers { R(p).EndEntry(); }
    strrelease { p.pool.Release(uint32_t($1.integer)); }
  ;
Entry_Type: Cut | Silence | Auxiliary | Video | unknown_prop ;
Cut: CUT { p.cut.Clear(); } cutEnd ;
Video: VIDEO { p.cut.Clear(); p.cut.video = true; } cutEnd ;
cutEnd: stringType INTEGER returnSourceChannelStruct returnSourceChannelStruct STRING2 STRING2 STRING2 stringType {
      p.cut.sourceIndex = $2.integer;
      StoreChannels($3.integer, p.cut.sourceFirst, p.cut.sourceLast);
      StoreChannels($4.integer, p.cut.trackFirst, p.cut.trackLast);
      p.cut.sourceIn = $5.text;
      p.cut.destinationIn = $6.text;
      p.cut.destinationOut = $7.text;
      p.cut.status = $8.text;
      R(p).SetCut(p.cut);
    }
  ;
returnSourceChannelStruct
  : INTEGER { $$.integer = $1.integer < 0 ? 0 : ($1.integer > 1023 ? 1023 : $1.integer); }
  | STRING2 { $$.integer = ChannelRange($1.text); }
  ;
Silence: SILENCE intOrDefault STRING2 STRING2 stringType {
      p.event = AdlEventRecord{$2.integer, $3.text, $4.text, $5.text};
      R(p).SetSilence(p.event);
    }
  ;
Auxiliary: AUXILIARY intOrDefault STRING2 STRING2 stringType {
      p.event = AdlEventRecord{$2.integer, $3.text, $4.text, $5.text};
      R(p).SetAuxiliary(p.event);
    }
  ;

Event_Modifiers: %empty { LogMessage("\nNo Modifiers\n"); } | Modifier_List ;
Modifier_List: Event_Modifier | Modifier_List Event_Modifier ;
Event_Modifier: In_Fade | Out_Fade | XFade | Gain | Rem | unknown_prop ;
In_Fade: INFADE STRING2 { p.fade.Clear(); p.fade.in = true; p.fade.duration = $2.text; } Fade_Details ;
Out_Fade: OUTFADE STRING2 { p.fade.Clear(); p.fade.in = false; p.fade.duration = $2.text; } Fade_Details ;
Fade_Details
  : stringType { p.fade.shape = $1.text; }
  | stringType floatOrDefault floatOrDefault {
      p.fade.shape = $1.text;
      p.fade.parameter[0] = Number($2.text);
      p.fade.parameter[1] = Number($3.text);
    } Fade_Tail
  ;
Fade_Tail
  : floatOrDefault { p.fade.parameter[2] = Number($1.text); R(p).AddFade(p.fade); }
  | floatOrDefault stringType intOrDefault stringType {
      p.fade.parameter[2] = Number($1.text);
      p.fade.hasSource = true;
      p.fade.sourceType = $2.text;
      p.fade.sourceIndex = $3.integer;
      p.fade.sourceOffset = $4.text;
      R(p).AddFade(p.fade);
    }
  ;
XFade: XFADE INTEGER STRING2 STRING2 stringType intOrDefault stringType {
      p.crossfade = AdlCrossfadeRecord{$2.integer, $3.text, $4.text, $5.text, $7.text, $6.integer};
      R(p).SetCrossfade(p.crossfade);
    }
  ;
Gain: GAIN Gain_Channel floatOrDefault { R(p).SetGain(float(Number($3.text))); } ;
Gain_Channel: intOrDefault | STRING2 ;
Rem: REM STRING2 STRING { R(p).SetRemark($2.text, $3.text); } ;

/* Cue list --------------------------------------------------------------------------- */
NuendoCue_List
  : BEGIN_NUENDO_CUELIST END_NUENDO_CUELIST { LogMessage("empty cue list"); }
  | BEGIN_NUENDO_CUELIST { LogMessage("Start of cue list"); } CueList_Entries { LogMessage("End of cue Event_List\n"); } END_NUENDO_CUELIST
  ;
CueList_Entries: CueEntry | CueList_Entries CueEntry ;
CueEntry: strmark STRING2 STRING strrelease { R(p).AddCue($2.text, $3.text); p.pool.Release(uint32_t($1.integer)); } ;

/* Unknown keywords ------------------------------------------------------------------- */
unknown_prop
  : strmark STRING2 { LogMessage("\nLine(%d) - %s %s", p.line, "Unknown keyword: ", $2.text); }
    skipUnknownValues strrelease { p.pool.Release(uint32_t($1.integer)); }
  ;
/* Right-recursive: a keyword with more values than the stack holds is refused. */
skipUnknownValues: unknownValue | unknownValue skipUnknownValues ;
unknownValue
  : stringType { LogMessage("Tossing unknown Attribute: %s", $1.text); }
  | numValue { LogMessage("Tossing unknown Attribute: %f\n", Number($1.text)); }
  ;
numValue: FLOATINGPT | INTEGER ;

/* Values ----------------------------------------------------------------------------- */
stringType: STRING | STRING2 | DEFAULT ;
bool_value: TRUESym { $$.integer = 1; } | FALSESym { $$.integer = 0; } ;
intOrDefault: INTEGER | DEFAULT { $$.integer = 0; } ;
floatOrDefault: FLOATINGPT | DEFAULT ;

%%

static int yyreport_syntax_error(const yypcontext_t* context, AdlParse& p) {
  enum { kMost = 4 };
  yysymbol_kind_t expected[kMost];
  const int n = yypcontext_expected_tokens(context, expected, kMost);
  std::string message = "parse error";
  for (int i = 0; i < n; ++i) {
    message += i == 0 ? ", expecting `" : " or `";
    message += yysymbol_name(expected[i]);
    message += "'";
  }
  p.Fail(message);
}

void AdlParse::Parse() {
  if (reader == nullptr) Fail("no reader");
  if (adl_yyparse(*this) != 0) Fail("parse error");
}

const char* AdlParse::TokenName(int token) {
  if (token == 0) return "end of file";
  return yysymbol_name(YYTRANSLATE(token));
}

void* AdlParse::StackAlloc(size_t bytes) {
  m_stacks.push_back(std::make_unique<char[]>(bytes));
  return m_stacks.back().get();
}
