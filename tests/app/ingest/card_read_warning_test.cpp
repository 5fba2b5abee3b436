// The log line of a scan that could not read the whole card.

#include "app/ingest/card_read_warning.h"

#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

TEST(CardReadWarning, NamesTheFirstFailureAndCountsInTheSingularForOne) {
  const ReadError dcim{"/Volumes/EOS/DCIM", "Input/output error"};
  const ReadError photo{"/Volumes/EOS/DCIM/100CANON/IMG_1.CR3", "No such device"};
  EXPECT_EQ(card_read_warning({dcim}),
            "⚠ No pude leer 1 carpeta o archivo de la tarjeta (/Volumes/EOS/DCIM: Input/output error).");
  EXPECT_EQ(card_read_warning({dcim, photo, photo}),
            "⚠ No pude leer 3 carpetas o archivos de la tarjeta (el primero: /Volumes/EOS/DCIM: Input/output error).");
}

}  // namespace
}  // namespace quenlix::test
