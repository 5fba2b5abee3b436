/*
 * Builds the Spanish texts for a hand-off target, each from its arguments alone. The folder kind
 * is worded apart throughout, because its name is empty and would leave a gap in the sentence.
 */
#include "app/services/handoff_texts.h"

namespace quenlix {

namespace {

bool to_folder(const HandoffTarget& target) { return target.kind == HandoffTarget::Kind::folder; }

}  // namespace

QString handoff_button_text(const HandoffTarget& target, std::size_t k) {
  if (to_folder(target)) return QStringLiteral("Abrir carpeta (%1)").arg(k);
  // Both values go in through one arg call, so a "%2" inside a name is not replaced by the count;
  // Lightroom with k = 3 gives "Abrir en Lightroom (3)".
  return QStringLiteral("Abrir en %1 (%2)").arg(target.name, QString::number(k));
}

QString analyze_card_text(const HandoffTarget& target) {
  if (to_folder(target)) return QStringLiteral("Todas las jornadas: miniaturas, culling foto a foto y su carpeta.");
  return QStringLiteral("Todas las jornadas: miniaturas, culling foto a foto y %1.").arg(target.name);
}

QString analysis_hint_text(const HandoffTarget& target) {
  const QString start = QStringLiteral(
      "Marcá jornadas completas para copiar, o entrá a «Ver fotos» para elegir foto por foto con la barra "
      "espaciadora y ");
  if (to_folder(target)) return start + QStringLiteral("copiarlas a su carpeta.");
  return start + QStringLiteral("mandarlas a %1.").arg(target.name);
}

QString handoff_guide_text(const HandoffTarget& target) {
  switch (target.kind) {
    case HandoffTarget::Kind::folder:
      return QStringLiteral("«Abrir carpeta» copia tu selección y abre su carpeta.");
    case HandoffTarget::Kind::editor:
      // One arg fills both places marked %1.
      return QStringLiteral("«Abrir en %1» copia tu selección y la abre en %1.").arg(target.name);
    case HandoffTarget::Kind::lightroom:
      // Leaves the switch for the return below, which also covers a value outside the enum.
      break;
  }
  return QStringLiteral("«Abrir en %1» copia tu selección y la importa.").arg(target.name);
}

}  // namespace quenlix
