// SPDX-License-Identifier: MIT
#include "ui/outlinesettings.h"

#include "core/outlineextras.h"
#include "ui/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The shade's factor when the check box is first ticked.
constexpr double kShadeDefault = 0.5;

template <class W> W* Named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

OutlineSettingsDialog::OutlineSettingsDialog(const OutlineSettings& settings, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , spnThickness(Named(new QSpinBox(this), "spnThickness"))
    , cboShape(Named(new QComboBox(this), "cboShape"))
    , chkShade(Named(new QCheckBox(texts::kShadeCheckBox, this), "chkShade"))
    , spnShade(Named(new QDoubleSpinBox(this), "spnShade"))
    , chkGrow(Named(new QCheckBox(texts::kGrowCheckBox, this), "chkGrow"))
    , chkInside(Named(new QCheckBox(texts::kInsideCheckBox, this), "chkInside"))
    , chkOutlineOnly(Named(new QCheckBox(texts::kOutlineOnlyCheckBox, this), "chkOutlineOnly"))
    , spnTolerance(Named(new QSpinBox(this), "spnTolerance"))
    , chkAlpha(Named(new QCheckBox(texts::kAlphaCheckBox, this), "chkAlpha"))
    , spnAlphaThreshold(Named(new QSpinBox(this), "spnAlphaThreshold"))
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(texts::kSettingsTitle);
    const OutlineRequest& v = settings.values;

    spnThickness->setRange(1, kMaxThickness);
    spnThickness->setSuffix(texts::kThicknessSuffix);
    spnThickness->setValue(v.thickness);
    cboShape->addItem(texts::kShapeSteps, int(OutlineShape::Steps));
    cboShape->addItem(texts::kShapeRound, int(OutlineShape::Round));
    cboShape->setCurrentIndex(cboShape->findData(int(v.shape)));
    spnShade->setRange(0.0, 1.0);
    spnShade->setDecimals(2);
    spnShade->setSingleStep(0.05);
    spnShade->setPrefix(texts::kShadeFactor + QLatin1Char(' '));
    chkShade->setChecked(v.shade.has_value());
    spnShade->setValue(v.shade.value_or(kShadeDefault));
    spnShade->setEnabled(chkShade->isChecked());
    chkGrow->setChecked(v.grow);
    chkInside->setChecked(v.inside);
    chkOutlineOnly->setChecked(v.outlineOnly);
    spnTolerance->setRange(0, 255);
    spnTolerance->setValue(v.background.tolerance);
    chkAlpha->setChecked(v.background.byAlpha);
    spnAlphaThreshold->setRange(0, 255);
    spnAlphaThreshold->setValue(v.background.alphaThreshold);
    spnAlphaThreshold->setEnabled(chkAlpha->isChecked());
    connect(chkShade, &QCheckBox::toggled, spnShade, &QWidget::setEnabled);
    connect(chkAlpha, &QCheckBox::toggled, spnAlphaThreshold, &QWidget::setEnabled);

    auto* shade = new QHBoxLayout;
    shade->addWidget(chkShade);
    shade->addWidget(spnShade);
    shade->addStretch();
    auto* form = new QFormLayout;
    form->addRow(texts::kThicknessLabel, spnThickness);
    form->addRow(texts::kShapeLabel, cboShape);
    form->addRow(texts::kShadeLabel, shade);
    form->addRow(QString(), chkGrow);
    form->addRow(QString(), chkInside);
    form->addRow(QString(), chkOutlineOnly);
    form->addRow(texts::kToleranceLabel, spnTolerance);
    form->addRow(QString(), chkAlpha);
    form->addRow(texts::kAlphaThresholdLabel, spnAlphaThreshold);

    // The program's own texts are Japanese whatever Qt's translation says.
    auto* buttons = Named(
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttons");
    buttons->button(QDialogButtonBox::Ok)->setText(texts::kOk);
    buttons->button(QDialogButtonBox::Cancel)->setText(texts::kCancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

OutlineSettings OutlineSettingsDialog::settings() const
{
    OutlineSettings s;
    OutlineRequest& v = s.values;
    v.thickness = spnThickness->value();
    v.shape = OutlineShape(cboShape->currentData().toInt());
    if (chkShade->isChecked())
        v.shade = spnShade->value();
    v.grow = chkGrow->isChecked();
    v.inside = chkInside->isChecked();
    v.outlineOnly = chkOutlineOnly->isChecked();
    v.background.tolerance = spnTolerance->value();
    v.background.byAlpha = chkAlpha->isChecked();
    // A threshold without the alpha rule means nothing: it is not kept as a change.
    v.background.alphaThreshold = chkAlpha->isChecked() ? spnAlphaThreshold->value() : 0;
    return s;
}
