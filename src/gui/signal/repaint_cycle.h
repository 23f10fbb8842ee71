// What the main window's repaint timer repaints: only what changes without repainting
// itself. Value cells, labels and the test map repaint themselves when they change.
#pragma once

class QTableWidget;
class QWidget;

// Whether anything the table's column widths depend on changed since the last call: a
// cell's text or other data, the header, the rows or columns, the font, the style, the
// size, a section resized by hand. The first call for a table says true.
bool takeColumnWidthChange(QTableWidget* table);

// The live picture (2D frame, DAC table): its data arrive without repainting it, so it is
// repainted on every tick while it is shown.
void refreshLivePicture(QWidget* picture);
