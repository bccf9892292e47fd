"""Reads workbooks back with openpyxl, independently of the writer, for the
export tests. For each path given, prints tab-separated lines:

    file <path>
    sheets <name>...                 the sheet names in workbook order
    sheet <name> <rows> <columns>    then one line per row of that sheet
    <cell>...                        n:<number> | s:<text> | -  (empty)

Numbers are printed as Python writes them (ints plainly, floats as repr, which
reads back as the same double).
"""
import sys

import openpyxl


def cell_text(value):
    if value is None:
        return "-"
    if isinstance(value, bool):
        return "b:" + str(value)
    if isinstance(value, (int, float)):
        return "n:" + repr(value)
    return "s:" + str(value)


def dump(path, out):
    workbook = openpyxl.load_workbook(path)
    out.write("file\t%s\n" % path)
    out.write("sheets\t" + "\t".join(workbook.sheetnames) + "\n")
    for sheet in workbook.worksheets:
        out.write("sheet\t%s\t%d\t%d\n" % (sheet.title, sheet.max_row, sheet.max_column))
        for row in sheet.iter_rows(values_only=True):
            out.write("\t".join(cell_text(v) for v in row) + "\n")
    workbook.close()


def main(argv):
    for path in argv:
        dump(path, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
