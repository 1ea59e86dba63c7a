<?xml version="1.0" encoding="UTF-8"?>
<!-- The invoices page of the server benchmark: the rows sorted by amount (largest first, then
     by customer), amounts and dates formatted, a total per status and in all. The same
     stylesheet runs in the server, alone in libxslt and in nginx's XSLT filter. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>
  <xsl:decimal-format name="money" decimal-separator="." grouping-separator=","/>
  <xsl:key name="by-status" match="Row" use="Status"/>

  <xsl:template match="/">
    <html>
      <head><title>Invoices</title></head>
      <body>
        <h1>Invoices (<xsl:value-of select="count(//Row)"/>)</h1>
        <table>
          <thead><tr><th>#</th><th>Customer</th><th>City</th><th>Date</th><th>Status</th><th>Amount</th></tr></thead>
          <tbody>
            <xsl:for-each select="//Row">
              <xsl:sort select="Amount" data-type="number" order="descending"/>
              <xsl:sort select="Customer"/>
              <tr class="{Status}{substring(' odd', 1, 4 * (position() mod 2))}">
                <td><xsl:value-of select="Id"/></td>
                <td><xsl:value-of select="Customer"/></td>
                <td><xsl:value-of select="translate(City, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/></td>
                <td><xsl:value-of select="concat(substring(Date, 9, 2), '.', substring(Date, 6, 2), '.', substring(Date, 1, 4))"/></td>
                <td><xsl:value-of select="Status"/></td>
                <td class="amount"><xsl:value-of select="format-number(Amount, '#,##0.00', 'money')"/></td>
              </tr>
            </xsl:for-each>
          </tbody>
          <tfoot>
            <xsl:for-each select="//Row[generate-id() = generate-id(key('by-status', Status)[1])]">
              <xsl:sort select="Status"/>
              <xsl:variable name="status" select="Status"/>
              <tr><td colspan="5"><xsl:value-of select="$status"/></td>
                <td class="amount"><xsl:value-of select="format-number(sum(key('by-status', $status)/Amount), '#,##0.00', 'money')"/></td></tr>
            </xsl:for-each>
            <tr><td colspan="5">Total</td>
              <td class="amount"><xsl:value-of select="format-number(sum(//Row/Amount), '#,##0.00', 'money')"/></td></tr>
          </tfoot>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
