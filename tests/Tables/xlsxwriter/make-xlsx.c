/* Writes the XLSX files of the workbook tests and benchmark with libxlsxwriter, a writer that is
 * not LibreOffice: inline strings and no shared-strings part in "cells", shared strings in "rows".
 *   make-xlsx cells OUT             one sheet of typed cells, one far right of column IV
 *   make-xlsx rows OUT ROWS COLUMNS  ROWS data rows under a heading, COLUMNS wide, two sheets */
#include <xlsxwriter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Fills row 0 with one cell of each kind and puts the formula's inputs, 1 and 5, in rows 1 and 2.
   The writes go down the sheet row by row and must stay in that order. */
static int cells(const char *out)
{
    /* In this mode the library flushes a row as soon as a later one is written to, so a cell added
       afterwards to an earlier row would be lost. */
    lxw_workbook_options options = {.constant_memory = LXW_TRUE};
    lxw_workbook *book = workbook_new_opt(out, &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Cells");
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format *elapsed = workbook_add_format(book);
    format_set_num_format(elapsed, "[h]:mm:ss");
    lxw_datetime day = {2023, 3, 15, 0, 0, 0};

    worksheet_write_string(sheet, 0, 0, "text", NULL);
    worksheet_write_boolean(sheet, 0, 1, 1, NULL);
    /* The library does not calculate formulas. The 6 is the result stored beside the formula and
       has to match A2 + A3, that is 1 + 5. */
    worksheet_write_formula_num(sheet, 0, 2, "=SUM(A2:A3)", NULL, 6);
    worksheet_write_formula_str(sheet, 0, 3, "=\"a\"&\"b\"", NULL, "ab");
    worksheet_write_datetime(sheet, 0, 4, &day, date);
    /* A time is a fraction of a day, so 1.5 shows as 36:00:00 in this format. */
    worksheet_write_number(sheet, 0, 5, 1.5, elapsed);
    /* Columns count from 0: IV is 255, and 300 is KO. */
    worksheet_write_string(sheet, 0, 300, "far", NULL);
    worksheet_write_number(sheet, 1, 0, 1, NULL);
    worksheet_write_number(sheet, 2, 0, 5, NULL);
    return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

static void fill(lxw_worksheet *sheet, long rows, int columns, lxw_format *date)
{
    char text[64];
    for (int c = 0; c < columns; ++c) {
        snprintf(text, sizeof text, "Column %d", c + 1);
        worksheet_write_string(sheet, 0, (lxw_col_t)c, text, NULL);
    }
    for (long r = 1; r <= rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            switch (c % 4) {
            case 0:
                worksheet_write_number(sheet, (lxw_row_t)r, (lxw_col_t)c, (double)r, NULL);
                break;
            case 1:
                /* The remainder makes names repeat: rows 1 and 978 both give "name 1-1", so each
                   text column has at most 977 different strings. */
                snprintf(text, sizeof text, "name %ld-%d", r % 977, c);
                worksheet_write_string(sheet, (lxw_row_t)r, (lxw_col_t)c, text, NULL);
                break;
            case 2:
                worksheet_write_number(sheet, (lxw_row_t)r, (lxw_col_t)c, r * 1.25 + c, NULL);
                break;
            default:
                /* Day numbers run from 40000 to 42999 and then start again, as at row 3000. */
                worksheet_write_number(sheet, (lxw_row_t)r, (lxw_col_t)c, 40000 + r % 3000, date);
            }
        }
    }
}

static int rows(const char *out, long count, int columns)
{
    lxw_workbook *book = workbook_new(out);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    fill(workbook_add_worksheet(book, "Data"), count, columns, date);
    fill(workbook_add_worksheet(book, "Small"), 10, columns, date);
    return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "cells") == 0)
        return cells(argv[2]);
    if (argc == 5 && strcmp(argv[1], "rows") == 0) {
        const long count = strtol(argv[3], NULL, 10);
        const long columns = strtol(argv[4], NULL, 10);
        /* A sheet holds 1048576 rows and the heading takes one, so the largest count is 1048575.
           Values out of range end in the usage text and status 2. */
        if (count >= 0 && count < 1048576 && columns > 0 && columns <= 16384)
            return rows(argv[2], count, (int)columns);
    }
    fprintf(stderr, "usage: make-xlsx cells OUT | make-xlsx rows OUT ROWS COLUMNS\n");
    return 2;
}
