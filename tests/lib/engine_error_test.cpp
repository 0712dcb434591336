/*
 * Checks engine errors raised through RaiseEngineError and its relatives: the message built from a
 * code and its context texts, the fields the exception carries, the cutting of long texts, and
 * RaiseLastEngineError reusing the last context. It also checks that messages stay right when
 * another error is raised later or on other threads. Each test raises inside a lambda, and Caught
 * hands back a copy of the caught error, so the checks run outside the handler. Tests that set the
 * OS or socket error before a raise reset it to zero afterwards, so later tests never inherit it.
 */
#include "engine/lib/engine_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarn {
namespace {

// Runs raise and returns a copy of the engine error it throws; other exception types pass through.
// If nothing is thrown, it records a nonfatal failure and returns a TARN_NONE error built from
// empty arguments, so the caller's checks still run and fail.
ETarnEngineError Caught(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const ETarnEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error raised";
  return ETarnEngineError(TARN_NONE, {}, 0, 0);
}

// One row of the message table: the code, the texts passed as separate arguments, the OS error set
// before the raise, and the full expected message.
struct MessageCase {
  TErrorCode code;
  TErrorTexts texts;
  std::int32_t os_error;
  const char* message;
};

TEST(EngineErrorTest, MessagesFillPlaceholdersInTheCodesOrder) {
  // The rows show that each code's message uses only the placeholders it names, in its own order.
  // TARN_NOTINITIALIZED ignores the given table, and TARN_OSUNKNOWN embeds the OS error 1117. Both
  // TARN_REMOTECALLBACK and the unlisted code 4242 fall back to the unknown-error text with their
  // own number.
  const MessageCase cases[] = {
      {TARN_RECLOCKFAILED,
       {.table = "Request"},
       0,
       "Tarn Engine Error # 10258 Record in the table 'Request' is in use by another user"},
      {TARN_KEYVIOL,
       {.table = "Request", .index = "Time"},
       0,
       "Tarn Engine Error # 9729 Duplicate key found in the index 'Time' of the table 'Request'"},
      {TARN_OSUNKNOWN,
       {.table = "Event"},
       1117,
       "Tarn Engine Error # 11047 An unknown operating system error 1117 occurred with the table "
       "'Event'"},
      {TARN_INVALIDIDXDESC,
       {.table = "T", .field = "17", .index = "ByName"},
       0,
       "Tarn Engine Error # 10023 Invalid field number '17' specified in the index 'ByName' for "
       "the "
       "table 'T'"},
      {TARN_INVALIDFILTER,
       {.table = "T", .text = "unexpected ')' at 7"},
       0,
       "Tarn Engine Error # 10051 Filter error for the table 'T' - unexpected ')' at 7"},
      {TARN_REMOTENOTAUTH,
       {.server = "srv", .user = "ann", .database = "db"},
       0,
       "Tarn Engine Error # 11288 The user 'ann' is not authorized to perform this operation with "
       "the database 'db' on the database server at 'srv'"},
      {TARN_NOTINITIALIZED,
       {.table = "ignored"},
       0,
       "Tarn Engine Error # 10758 The database engine is not initialized"},
      {TARN_REMOTECALLBACK, {}, 0, "Tarn Engine Error # 11284 An unknown error occurred"},
      {4242, {.table = "T"}, 0, "Tarn Engine Error # 4242 An unknown error occurred"},
  };
  for (const MessageCase& c : cases) {
    // The OS error must be set before the raise, because the row's expected OSErrorCode is the
    // value current at that time.
    SetLastOsError(c.os_error);
    const ETarnEngineError e = Caught([&] {
      RaiseEngineError(c.code, c.texts.server, c.texts.user, c.texts.database, c.texts.table,
                       c.texts.field, c.texts.index, c.texts.text);
    });
    EXPECT_EQ(e.Message(), c.message) << "code " << c.code;
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_EQ(e.OSErrorCode(), c.os_error);
  }
  // Reset so later tests do not start with the last row's OS error.
  SetLastOsError(0);
}

TEST(EngineErrorTest, ExceptionCarriesEveryContextField) {
  SetLastOsError(13);
  SetLastSocketError(104);
  const ETarnEngineError e = Caught([] {
    // The resets below happen before any field is read, so passing checks prove the OS and socket
    // codes were captured at raise time rather than read later.
    RaiseEngineError(TARN_SEARCHCOLREQD, "s", "u", "/db/", "Request", "Memo", "ByMemo", "x");
  });
  SetLastOsError(0);
  SetLastSocketError(0);
  EXPECT_EQ(e.ErrorServer(), "s");
  EXPECT_EQ(e.ErrorUser(), "u");
  EXPECT_EQ(e.ErrorDatabase(), "/db/");
  EXPECT_EQ(e.ErrorTable(), "Request");
  EXPECT_EQ(e.ErrorField(), "Memo");
  EXPECT_EQ(e.ErrorIndex(), "ByMemo");
  EXPECT_EQ(e.ErrorText(), "x");
  EXPECT_EQ(e.OSErrorCode(), 13);
  EXPECT_EQ(e.SocketErrorCode(), 104);
  // The engine error is also an EDatabaseError; the thread test depends on this when it catches
  // the rethrown error by that base.
  EXPECT_NE(dynamic_cast<const EDatabaseError*>(&e), nullptr);
}

TEST(EngineErrorTest, LongTextsAreCutInContextAndMessage) {
  const std::string long_name(400, 'n');
  // A 400-character table name must come back cut to kErrorContextTextMax. The message after its
  // fixed prefix must be exactly kErrorMessageTextMax long.
  const ETarnEngineError e = Caught([&] { RaiseEngineError(TARN_OSENOENT, long_name); });
  EXPECT_EQ(e.ErrorTable().size(), kErrorContextTextMax);
  const std::string prefix = "Tarn Engine Error # 11010 ";
  ASSERT_EQ(e.Message().substr(0, prefix.size()), prefix);
  EXPECT_EQ(e.Message().size(), prefix.size() + kErrorMessageTextMax);
}

TEST(EngineErrorTest, RaiseLastReusesTheMostRecentContext) {
  // This raise only sets up the context for the next one; its exception is swallowed.
  try {
    RaiseIndexError(TARN_KEYVIOL, "Time", "Event", "/data/");
  } catch (const ETarnEngineError&) {
  }
  // RaiseLastEngineError gets only a code, so its table, database and index name all come from the
  // index error above.
  const ETarnEngineError e = Caught([] { RaiseLastEngineError(TARN_INDEXEXISTS); });
  EXPECT_EQ(e.ErrorCode(), TARN_INDEXEXISTS);
  EXPECT_EQ(e.ErrorTable(), "Event");
  EXPECT_EQ(e.ErrorDatabase(), "/data/");
  EXPECT_EQ(
      e.Message(),
      "Tarn Engine Error # 10027 The secondary index 'Time' already exists for the table 'Event'");
}

// The message text is made when it is first read; by then the process-wide
// context may hold another error's texts.
TEST(EngineErrorTest, MessageReadAfterALaterRaiseNamesItsOwnTexts) {
  const std::string first_text =
      "Tarn Engine Error # 9729 Duplicate key found in the index 'Time' "
      "of the table 'Event'";
  try {
    RaiseIndexError(TARN_KEYVIOL, "Time", "Event");
  } catch (const ETarnEngineError& first) {
    // second is raised while first is still in its handler, so first's texts are read only after
    // another raise has replaced the shared ones.
    const ETarnEngineError second = Caught([] { RaiseEngineError(TARN_TABLEFULL, "Other"); });
    EXPECT_EQ(std::string(first.what()), first_text);
    EXPECT_EQ(first.Message(), first_text);
    EXPECT_EQ(
        second.Message(),
        "Tarn Engine Error # 9479 The table 'Other' is full and cannot contain any more data");
    // An assigned copy takes the other error's message, not its own old one.
    ETarnEngineError copy = second;
    copy = first;
    EXPECT_EQ(copy.Message(), first_text);
    EXPECT_EQ(copy.ErrorCode(), TARN_KEYVIOL);
  }
}

// Four threads rethrow one stored exception and call what() at the same time. A thread that sees
// any other text counts as wrong, so the lazily made message must come out the same for every
// reader.
TEST(EngineErrorTest, OneErrorReadByManyThreadsGivesOneMessage) {
  std::exception_ptr error;
  try {
    RaiseEngineError(TARN_RECLOCKFAILED, "Shared");
  } catch (...) {
    error = std::current_exception();
  }
  ASSERT_TRUE(error);
  const std::string expected =
      "Tarn Engine Error # 10258 Record in the table 'Shared' is in use by another user";
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      try {
        std::rethrow_exception(error);
      } catch (const EDatabaseError& e) {
        if (e.what() != expected) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(EngineErrorTest, EngineErrorCodeOfOtherExceptionsIsOsUnknown) {
  // An exception that is not an engine error maps to TARN_OSUNKNOWN; an engine error gives its own
  // code.
  EXPECT_EQ(EngineErrorCode(std::runtime_error("boom")), TARN_OSUNKNOWN);
  const ETarnEngineError e = Caught([] { RaiseEngineError(TARN_TABLEFULL, "T"); });
  EXPECT_EQ(EngineErrorCode(e), TARN_TABLEFULL);
}

TEST(EngineErrorTest, NamesOfCodes) {
  EXPECT_EQ(EngineErrorName(TARN_KEYVIOL), "TARN_KEYVIOL");
  EXPECT_EQ(EngineErrorName(TARN_REMOTECALLBACK), "TARN_REMOTECALLBACK");
  // A number with no named code gives an empty name rather than raising.
  EXPECT_EQ(EngineErrorName(1), "");
}

// Four threads each raise 2000 times with their own table name. A table field or message naming
// another thread's table counts as mixed, which would show context texts crossing between threads.
TEST(EngineErrorTest, ConcurrentRaisesKeepTheirOwnTexts) {
  std::vector<std::thread> threads;
  std::atomic<int> mixed{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mixed] {
      const std::string table = "T" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        try {
          RaiseEngineError(TARN_RECLOCKFAILED, table);
        } catch (const ETarnEngineError& e) {
          if (e.ErrorTable() != table || e.Message().find("'" + table + "'") == std::string::npos) {
            ++mixed;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace tarn
