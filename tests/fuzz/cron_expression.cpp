// Cron schedules as typed into a trigger: refused with an error or parsed,
// and a parsed schedule answers for any time.
#include "fuzz_support.h"

#include "platform/cron_expression.h"

#include "core/app_error.h"

#include <QTimeZone>

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytes(data, size));
  try {
    const CronExpression cron = CronExpression::parse(text);
    // A Sunday at the end of a leap February and a Monday at the turn of the year.
    const QTimeZone utc = QTimeZone::utc();
    for (const QDateTime& time : {QDateTime(QDate(2028, 2, 29), QTime(23, 59, 59), utc),
                                  QDateTime(QDate(2029, 1, 1), QTime(0, 0, 0), utc)})
      (void)cron.matches(time);
  } catch (const AppError&) {
  }
  return 0;
}
