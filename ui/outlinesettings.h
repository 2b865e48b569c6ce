// SPDX-License-Identifier: MIT
#pragma once

#include "ui/desktopmodel.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

// The dialog that shows and edits OutlineSettings. It only shows and builds them: whoever opens it
// keeps them (DesktopModel) and takes settings() when it is accepted.
class OutlineSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    OutlineSettingsDialog(const OutlineSettings& settings, QWidget* parent);

    // What the controls say now.
    OutlineSettings settings() const;

    QSpinBox* spnThickness;
    QComboBox* cboShape;
    QCheckBox* chkShade;
    QDoubleSpinBox* spnShade;
    QCheckBox* chkGrow;
    QCheckBox* chkInside;
    QCheckBox* chkOutlineOnly;
    QSpinBox* spnTolerance;
    QCheckBox* chkAlpha;
    QSpinBox* spnAlphaThreshold;
};
