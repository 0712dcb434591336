// Engine error codes. One numbering serves every layer of the engine and the
// remote protocol; navigation answers some of them as plain status values.
#pragma once

#include <cstdint>

namespace tarn {

using TErrorCode = std::uint16_t;

// The only zero code: every other code in this file is nonzero, so a zero result can be tested as
// "no error".
inline constexpr TErrorCode TARN_NONE = 0;

// Local engine codes.
inline constexpr TErrorCode TARN_BOF = 8705;
inline constexpr TErrorCode TARN_EOF = 8706;
inline constexpr TErrorCode TARN_KEYORRECDELETED = 8708;
inline constexpr TErrorCode TARN_NOCURRREC = 8709;
inline constexpr TErrorCode TARN_RECNOTFOUND = 8710;
inline constexpr TErrorCode TARN_ENDOFBLOB = 8711;
inline constexpr TErrorCode TARN_HEADERCORRUPT = 8961;
inline constexpr TErrorCode TARN_FILECORRUPT = 8962;
inline constexpr TErrorCode TARN_MEMOCORRUPT = 8963;
inline constexpr TErrorCode TARN_INDEXCORRUPT = 8965;
// TFileHandler raises this when a read is asked of a closed handler, when a read fails, or when it
// returns fewer bytes than asked and short reads are not allowed; CopyToFile on a closed handler
// raises it too.
inline constexpr TErrorCode TARN_READERR = 9217;
// TFileHandler raises this for a write on a closed handler, a short write or a failed flush, and
// for CopyFromFile on a closed handler; when a write observer is set, its WriteFailed runs before
// the raise on each write or flush failure.
inline constexpr TErrorCode TARN_WRITEERR = 9218;
inline constexpr TErrorCode TARN_FILEDELETEFAIL = 9220;
inline constexpr TErrorCode TARN_FILENOACCESS = 9221;
inline constexpr TErrorCode TARN_RECTOOBIG = 9477;
inline constexpr TErrorCode TARN_TABLEFULL = 9479;
inline constexpr TErrorCode TARN_INTERNALLIMIT = 9482;
inline constexpr TErrorCode TARN_INDEXLIMIT = 9487;
inline constexpr TErrorCode TARN_FLDLIMIT = 9492;
inline constexpr TErrorCode TARN_OPENBLOBLIMIT = 9494;
inline constexpr TErrorCode TARN_BLOBLIMIT = 9498;
inline constexpr TErrorCode TARN_KEYVIOL = 9729;
inline constexpr TErrorCode TARN_MINVALERR = 9730;
inline constexpr TErrorCode TARN_MAXVALERR = 9731;
inline constexpr TErrorCode TARN_REQDERR = 9732;
inline constexpr TErrorCode TARN_OUTOFRANGE = 9985;
inline constexpr TErrorCode TARN_PRIMARYKEYREDEFINE = 9993;
inline constexpr TErrorCode TARN_INVALIDBLOBOFFSET = 9998;
inline constexpr TErrorCode TARN_INVALIDFLDTYPE = 10000;
inline constexpr TErrorCode TARN_INVALIDVCHKSTRUCT = 10006;
inline constexpr TErrorCode TARN_INDEXNAMEREQUIRED = 10010;
inline constexpr TErrorCode TARN_INVALIDPASSWORD = 10015;
inline constexpr TErrorCode TARN_INVALIDINDEXNAME = 10022;
inline constexpr TErrorCode TARN_INVALIDIDXDESC = 10023;
inline constexpr TErrorCode TARN_INVALIDKEY = 10026;
inline constexpr TErrorCode TARN_INDEXEXISTS = 10027;
inline constexpr TErrorCode TARN_INVALIDBLOBLEN = 10029;
inline constexpr TErrorCode TARN_INVALIDBLOBHANDLE = 10030;
inline constexpr TErrorCode TARN_TABLEOPEN = 10031;
inline constexpr TErrorCode TARN_INVALIDFIELDNAME = 10038;
inline constexpr TErrorCode TARN_NOSUCHFILTER = 10050;
inline constexpr TErrorCode TARN_INVALIDFILTER = 10051;
inline constexpr TErrorCode TARN_INVALIDINDEXDELETE = 10055;
inline constexpr TErrorCode TARN_LOCKED = 10241;
inline constexpr TErrorCode TARN_UNLOCKFAILED = 10242;
inline constexpr TErrorCode TARN_LOCKTIMEOUT = 10249;
inline constexpr TErrorCode TARN_NEEDEXCLACCESS = 10253;
inline constexpr TErrorCode TARN_RECLOCKFAILED = 10258;
inline constexpr TErrorCode TARN_NOTSUFFTABLERIGHTS = 10498;
inline constexpr TErrorCode TARN_NOTABLOB = 10753;
inline constexpr TErrorCode TARN_NOTINITIALIZED = 10758;
// TFileHandler::Open raises this whenever the registry open fails and Exists() then answers false,
// whatever code the registry gave.
inline constexpr TErrorCode TARN_OSENOENT = 11010;
inline constexpr TErrorCode TARN_OSEMFILE = 11012;
// RaiseFileError negates a negative registry result into this numbering: a registry result of
// -11013 is raised as 11013, this code, which the handler reports for sharing conflicts.
inline constexpr TErrorCode TARN_OSEACCES = 11013;
inline constexpr TErrorCode TARN_OSEBADF = 11014;
inline constexpr TErrorCode TARN_OSENOMEM = 11016;
inline constexpr TErrorCode TARN_OSEINVMEM = 11017;
inline constexpr TErrorCode TARN_OSENODEV = 11023;
inline constexpr TErrorCode TARN_OSENOTSAM = 11025;
// Seek and GetSize raise MapOsError(LastOsError()) for a failed seek or size query, which is
// normally this code for a negative seek target or an unknown origin.
inline constexpr TErrorCode TARN_OSUNKNOWN = 11047;
inline constexpr TErrorCode TARN_IMPORTERROR = 11300;
inline constexpr TErrorCode TARN_EXPORTERROR = 11301;
inline constexpr TErrorCode TARN_SQLPARSE = 11949;
inline constexpr TErrorCode TARN_OLDVERSION = 12035;
inline constexpr TErrorCode TARN_SEARCHCOLREQD = 12292;
inline constexpr TErrorCode TARN_TABLEEXISTS = 13060;
inline constexpr TErrorCode TARN_COMPRESS = 15001;
inline constexpr TErrorCode TARN_UNCOMPRESS = 15002;
// The highest value in this file; every code stays below 65536, so TErrorCode (uint16) holds each
// of them.
inline constexpr TErrorCode TARN_CANNOTLOADLDDRV = 15878;

// Remote server codes (raised only by remote sessions).
inline constexpr TErrorCode TARN_REMOTECOMMLOST = 11276;
// Apart from 11276, the remote codes run without gaps from 11279 to 11299, just below
// TARN_IMPORTERROR at 11300. Because all layers and the protocol share one numbering, a new code
// must take a value used in neither list.
inline constexpr TErrorCode TARN_REMOTEUNKNOWN = 11279;
inline constexpr TErrorCode TARN_REMOTECONNECT = 11280;
inline constexpr TErrorCode TARN_REMOTENOLOGIN = 11281;
inline constexpr TErrorCode TARN_REMOTEMAXCONNECT = 11282;
inline constexpr TErrorCode TARN_REMOTEADDRESSBLOCK = 11283;
inline constexpr TErrorCode TARN_REMOTECALLBACK = 11284;
inline constexpr TErrorCode TARN_REMOTECALLBACKERR = 11285;
inline constexpr TErrorCode TARN_REMOTEVERSION = 11286;
inline constexpr TErrorCode TARN_REMOTEINVLOGIN = 11287;
inline constexpr TErrorCode TARN_REMOTENOTAUTH = 11288;
inline constexpr TErrorCode TARN_REMOTENOTADMIN = 11289;
inline constexpr TErrorCode TARN_REMOTEINVUSER = 11290;
inline constexpr TErrorCode TARN_REMOTENOUSER = 11291;
inline constexpr TErrorCode TARN_REMOTEDUPUSER = 11292;
inline constexpr TErrorCode TARN_REMOTEINVDB = 11293;
inline constexpr TErrorCode TARN_REMOTENODB = 11294;
inline constexpr TErrorCode TARN_REMOTEDUPDB = 11295;
inline constexpr TErrorCode TARN_REMOTEINVDBUSER = 11296;
inline constexpr TErrorCode TARN_REMOTENODBUSER = 11297;
inline constexpr TErrorCode TARN_REMOTEDUPDBUSER = 11298;
inline constexpr TErrorCode TARN_REMOTEINVREQUEST = 11299;

}  // namespace tarn
